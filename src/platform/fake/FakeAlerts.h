#pragma once

#include "platform/Alerts.h"

#include <QList>

namespace parlance {

// Records every alert and answers with scripted button indexes (first button when the
// script has run out).
class FakeAlerts final : public Alerts {
public:
    int show(const Alert& alert) override
    {
        shown.append(alert);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    QList<Alert> shown;
    QList<int> answers;
};

} // namespace parlance
