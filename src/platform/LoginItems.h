#pragma once

#include <QString>

namespace parlance {

// Starting the application when the user logs in.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    virtual bool isEnabled() const = 0;
    // False with `error` set when the change could not be made.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};

} // namespace parlance
