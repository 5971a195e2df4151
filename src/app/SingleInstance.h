#pragma once

#include <QObject>

namespace parlance {

// One Parlance per desktop session: the first start owns a name on the session bus; a later
// start asks that one to show itself and ends. The same name takes the trigger commands of
// desktops whose keys Parlance cannot see itself (`parlance --tap`, a compositor's shortcut);
// the session bus lets only the user's own programs call them.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.parlance.Application")
public:
    static inline const QString serviceName = QStringLiteral("com.quorvane.parlance");
    static inline const QString objectPath = QStringLiteral("/com/quorvane/parlance");
    static inline const QString interfaceName = QStringLiteral("com.quorvane.parlance.Application");

    enum class Answer { answered, notRunning, noAnswer, noSessionBus };

    explicit SingleInstance(QObject* parent = nullptr);

    // True when this process now owns the name; also true without a session bus, where there
    // is nothing to share.
    bool claim();
    // Calls `method` (Activate, Tap, Toggle, Cancel or Escape) on the running instance.
    static Answer callRunningInstance(const QString& method);

public slots:
    Q_SCRIPTABLE void Activate();
    // One press and release of the trigger key.
    Q_SCRIPTABLE void Tap();
    // Starts a dictation, or stops the one recording.
    Q_SCRIPTABLE void Toggle();
    // Cancels the dictation, as Escape does.
    Q_SCRIPTABLE void Cancel();
    // Escape was pressed, as the compositor's key binding reports it.
    Q_SCRIPTABLE void Escape();

signals:
    void activated();
    void tapRequested();
    void toggleRequested();
    void cancelRequested();
    void escapeReported();
};

} // namespace parlance
