#pragma once

#include <QString>
#include <QStringList>

namespace parlance {

struct Alert {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Informational;
    QString title;
    QString text;
    QStringList buttons; // in the order shown; the first is the default
};

// Modal alerts on the GUI thread.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Shows the alert and returns the index of the button pressed (0 = first); -1 when the
    // alert was closed without one.
    virtual int show(const Alert& alert) = 0;
};

} // namespace parlance
