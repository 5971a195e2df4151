#pragma once

#include <QObject>

namespace parlance {

// One Parlance per desktop session: the first start owns a name on the session bus; a later
// start asks that one to show itself and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.parlance.Application")
public:
    static inline const QString serviceName = QStringLiteral("com.quorvane.parlance");
    static inline const QString objectPath = QStringLiteral("/com/quorvane/parlance");

    explicit SingleInstance(QObject* parent = nullptr);

    // True when this process now owns the name; also true without a session bus, where there
    // is nothing to share.
    bool claim();
    // Asks the running instance to show itself; false when none answered.
    static bool activateRunningInstance();

public slots:
    Q_SCRIPTABLE void Activate();

signals:
    void activated();
};

} // namespace parlance
