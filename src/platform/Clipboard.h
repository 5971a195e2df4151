#pragma once

#include <QString>

namespace parlance {

// The general clipboard (the CLIPBOARD selection on X11).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

} // namespace parlance
