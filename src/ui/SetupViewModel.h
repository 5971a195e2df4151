#pragma once

#include "platform/InsertionRoutes.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace parlance {

class RepeatingTimer;
class SettingsStore;
class SetupChecker;
class SpeechRecognizer;
class TimerFactory;
class WaylandTriggerSetup;
struct Wording;

// The state of the first-run setup window: which permission and model rows it shows, their
// texts, and what its buttons do. Follows the checker and the speech recogniser; while the
// window is open it asks for the accessibility state once a second, since a grant in the
// desktop's settings is not announced. GUI thread only.
class SetupViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString tagline READ tagline CONSTANT)
    Q_PROPERTY(PermissionCard permissionCard READ permissionCard NOTIFY stateChanged)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY stateChanged)
    Q_PROPERTY(QString permissionExplanation READ permissionExplanation CONSTANT)
    Q_PROPERTY(QString clipboardModeCaption READ clipboardModeCaption CONSTANT)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    Q_PROPERTY(QString openSettingsText READ openSettingsText CONSTANT)
    Q_PROPERTY(ModelCard modelCard READ modelCard NOTIFY stateChanged)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY stateChanged)
    Q_PROPERTY(QString downloadCaption READ downloadCaption NOTIFY stateChanged)
    Q_PROPERTY(QString downloadButtonText READ downloadButtonText NOTIFY stateChanged)
    Q_PROPERTY(QString loadingTitle READ loadingTitle NOTIFY stateChanged)
    Q_PROPERTY(bool showsDownloadProgress READ showsDownloadProgress NOTIFY stateChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY stateChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stateChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY stateChanged)
    Q_PROPERTY(QString modifierChip READ modifierChip CONSTANT)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY stateChanged)
    Q_PROPERTY(bool permissionRequested READ permissionRequested NOTIFY stateChanged)
    // The Wayland card's state; null in an X11 session.
    Q_PROPERTY(QObject* waylandTrigger READ waylandTrigger NOTIFY stateChanged)
    // The Wayland card's word on the desktop's permission dialog; empty unless the paste goes
    // through the desktop's RemoteDesktop portal.
    Q_PROPERTY(QString pastePermissionNote READ pastePermissionNote NOTIFY stateChanged)

public:
    // The permission card's look: the clipboard-mode notice of a restricted build, the granted
    // permission, the missing one, and the missing one after the user asked for it.
    enum class PermissionCard { ClipboardMode, Enabled, Required, Waiting };
    Q_ENUM(PermissionCard)
    // The model card's row: ready, the offer to download, a load under way.
    enum class ModelCard { Ready, Download, Loading };
    Q_ENUM(ModelCard)

    static constexpr std::chrono::milliseconds permissionPollInterval{1000};

    // `appName` is the application's display name; "Parlance" when empty.
    SetupViewModel(SetupChecker& checker, SpeechRecognizer& recognizer, SettingsStore& settings,
                   const Wording& wording, const QString& appName, TimerFactory& timers, QObject* parent = nullptr);
    ~SetupViewModel() override;

    QString appName() const { return appName_; }
    QString tagline() const;
    PermissionCard permissionCard() const;
    QString permissionTitle() const;
    QString permissionExplanation() const;
    QString clipboardModeCaption() const;
    QString waitingText() const;
    QString openSettingsText() const;
    ModelCard modelCard() const;
    QString modelLabel() const;
    QString downloadCaption() const;
    // "Download Now", or "Try Again" after a failed download.
    QString downloadButtonText() const;
    QString loadingTitle() const;
    bool showsDownloadProgress() const;
    double downloadProgress() const;
    QString progressText() const;
    bool canContinue() const;
    QString modifierChip() const;
    bool showSuccess() const { return showSuccess_; }
    bool permissionRequested() const { return permissionRequested_; }
    QObject* waylandTrigger() const;
    void setWaylandTrigger(WaylandTriggerSetup* trigger);
    QString pastePermissionNote() const;
    // How keys reach native Wayland windows, once the session's routes are known.
    void setNativeKeyRoute(KeyRoute route);

    // "42% — one-time download": the whole percent, never rounded up.
    static QString progressText(double progress);

    // The window came up: starts the accessibility poll and, when the user consented before or
    // the model is on disk, loads the model without asking.
    void appeared();
    // The window went away: stops the poll.
    void disappeared();

    Q_INVOKABLE void grantPermission();
    Q_INVOKABLE void openAccessibilitySettings();
    // Stores the consent to download the model and starts loading it.
    Q_INVOKABLE void downloadNow();
    Q_INVOKABLE void getStarted();

signals:
    void stateChanged();
    // The user is done with the window.
    void dismissRequested();

private:
    void modelReadyChanged();

    SetupChecker& checker_;
    SpeechRecognizer& recognizer_;
    SettingsStore& settings_;
    const Wording& wording_;
    TimerFactory& timers_;
    const QString appName_;
    bool showSuccess_ = false;
    bool permissionRequested_ = false;
    WaylandTriggerSetup* waylandTrigger_ = nullptr;
    KeyRoute nativeKeyRoute_ = KeyRoute::none;
    std::unique_ptr<RepeatingTimer> permissionCheckTimer_;
};

} // namespace parlance
