#pragma once

#include "platform/Alerts.h"

namespace parlance {

// Application-modal message boxes with the buttons in the given order.
class AlertsQt final : public Alerts {
public:
    int show(const Alert& alert) override;
};

} // namespace parlance
