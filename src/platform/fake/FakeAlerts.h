#pragma once

#include "platform/Alerts.h"

#include <QList>

#include <functional>

namespace parlance {

// Records every alert and answers with scripted button indexes (first button when the
// script has run out).
class FakeAlerts final : public Alerts {
public:
    int show(const Alert& alert) override
    {
        shown.append(alert);
        if (whileShown)
            whileShown(alert);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    QList<Alert> shown;
    QList<int> answers;
    // Runs while an alert is open, as what the user does meanwhile (a modal alert keeps the
    // event loop running).
    std::function<void(const Alert&)> whileShown;
};

} // namespace parlance
