#pragma once

#include "platform/LoginItems.h"

namespace parlance {

// Login registration in memory; a change fails with `failure` when it is set.
class FakeLoginItems final : public LoginItems {
public:
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value, QString* error) override
    {
        ++changes;
        if (!failure.isEmpty()) {
            *error = failure;
            return false;
        }
        enabled = value;
        return true;
    }

    bool enabled = false;
    QString failure;
    int changes = 0;
};

} // namespace parlance
