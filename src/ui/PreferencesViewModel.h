#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantList>

#include <functional>
#include <memory>

namespace parlance {

class KeychainHelper;
class Keychain;
class LocalLLMManager;
class SettingsStore;
class SpeechRecognizer;
class TextPolisher;
class WaylandTriggerSetup;
struct Wording;

// What the settings window works with; all outlive the view model.
struct PreferencesServices {
    SettingsStore& settings;
    TextPolisher& polisher;
    LocalLLMManager& localModel;
    SpeechRecognizer& recognizer;
    // Holds the cloud polishing credential; used on the view model's keychain worker only.
    Keychain& keychain;
    const Wording& wording;
    bool restrictedBuild = false;
    // Asks the desktop for accessibility access. Returns at once: the request talks to another
    // process, so the caller runs it on a worker of its own.
    std::function<void()> requestAccessibility;
    // The compositor's trigger of a Wayland session; null in an X11 session.
    WaylandTriggerSetup* waylandTrigger = nullptr;
};

// The state of the settings window: how dictation starts and stops, the Whisper model, auto-paste
// with its consent sheet, and polishing (style, back-end, the local model, the cloud credential).
// Settings are read from and written to the settings store at once; the recogniser, the polisher
// and the local model are observed. Lives on the GUI thread; keychain calls run on a worker of
// its own, one after another.
class PreferencesViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool aiPolishEnabled READ aiPolishEnabled WRITE setAiPolishEnabled NOTIFY aiPolishChanged)
    Q_PROPERTY(QString polishMode READ polishMode WRITE setPolishMode NOTIFY aiPolishChanged)
    Q_PROPERTY(QVariantList polishModeChoices READ polishModeChoices CONSTANT)
    Q_PROPERTY(QString polishProvider READ polishProvider WRITE setPolishProvider NOTIFY aiPolishChanged)
    Q_PROPERTY(QVariantList providerChoices READ providerChoices CONSTANT)
    Q_PROPERTY(QString ollamaModelName READ ollamaModelName WRITE setOllamaModelName NOTIFY aiPolishChanged)
    Q_PROPERTY(QString customContext READ customContext WRITE setCustomContext NOTIFY aiPolishChanged)

    Q_PROPERTY(QString localModelState READ localModelState NOTIFY localModelChanged)
    Q_PROPERTY(QString localModelTitle READ localModelTitle NOTIFY localModelChanged)
    Q_PROPERTY(QString localModelCaption READ localModelCaption NOTIFY localModelChanged)
    Q_PROPERTY(double localModelProgress READ localModelProgress NOTIFY localModelChanged)

    Q_PROPERTY(bool hasCloudCredential READ hasCloudCredential NOTIFY cloudCredentialChanged)
    Q_PROPERTY(bool isKeychainBusy READ isKeychainBusy NOTIFY cloudCredentialChanged)
    Q_PROPERTY(QString cloudCredentialStatus READ cloudCredentialStatus NOTIFY cloudCredentialChanged)

    Q_PROPERTY(QString hotkeyMode READ hotkeyMode WRITE setHotkeyMode NOTIFY recordingTriggersChanged)
    Q_PROPERTY(QVariantList hotkeyChoices READ hotkeyChoices CONSTANT)
    Q_PROPERTY(QString stopMode READ stopMode WRITE setStopMode NOTIFY recordingTriggersChanged)
    Q_PROPERTY(QVariantList stopChoices READ stopChoices CONSTANT)

    Q_PROPERTY(QString whisperModel READ whisperModel WRITE setWhisperModel NOTIFY whisperModelChanged)
    Q_PROPERTY(QVariantList whisperModelChoices READ whisperModelChoices CONSTANT)
    Q_PROPERTY(QString whisperModelStatus READ whisperModelStatus NOTIFY whisperModelChanged)
    Q_PROPERTY(QString spokenLanguage READ spokenLanguage WRITE setSpokenLanguage NOTIFY whisperModelChanged)
    Q_PROPERTY(QVariantList spokenLanguageChoices READ spokenLanguageChoices NOTIFY whisperModelChanged)
    Q_PROPERTY(QString spokenLanguageNote READ spokenLanguageNote NOTIFY whisperModelChanged)
    Q_PROPERTY(QString multilingualModelSuggestion READ multilingualModelSuggestion NOTIFY whisperModelChanged)
    Q_PROPERTY(QString refreshButtonText READ refreshButtonText NOTIFY speechModelStateChanged)
    Q_PROPERTY(bool isSpeechModelBusy READ isSpeechModelBusy NOTIFY speechModelStateChanged)
    Q_PROPERTY(bool showsSpeechModelProgress READ showsSpeechModelProgress NOTIFY speechModelStateChanged)
    Q_PROPERTY(double speechModelProgress READ speechModelProgress NOTIFY speechModelStateChanged)
    Q_PROPERTY(QString speechModelProgressText READ speechModelProgressText NOTIFY speechModelStateChanged)
    Q_PROPERTY(QString speechModelError READ speechModelError NOTIFY speechModelStateChanged)

    Q_PROPERTY(bool restrictedBuild READ restrictedBuild CONSTANT)
    Q_PROPERTY(bool accessibilityOn READ accessibilityOn NOTIFY accessibilityChanged)
    Q_PROPERTY(bool autoPaste READ autoPaste WRITE setAutoPaste NOTIFY autoPasteChanged)
    Q_PROPERTY(bool showWordsWhileSpeaking READ showWordsWhileSpeaking WRITE setShowWordsWhileSpeaking NOTIFY
                   showWordsWhileSpeakingChanged)
    Q_PROPERTY(bool showAutoPasteConsent READ showAutoPasteConsent NOTIFY autoPasteChanged)
    Q_PROPERTY(QString autoPasteUnavailableText READ autoPasteUnavailableText CONSTANT)
    Q_PROPERTY(QString clipboardPasteHint READ clipboardPasteHint CONSTANT)
    Q_PROPERTY(QObject* waylandTrigger READ waylandTrigger CONSTANT)

public:
    // What the local language model is doing, in the order the window asks (first match wins).
    enum class LocalModelStatus { ready, downloading, loading, failed, needed };
    Q_ENUM(LocalModelStatus)

    // The facts the local model's status line is made of.
    struct LocalModelFacts {
        bool ready = false;
        bool downloading = false;
        bool loading = false;
        QString name;
        QString version;
        qint64 announcedBytes = 0; // the manifest's size
        qint64 fileBytes = 0;      // the model file on disk
        QString downloadError;     // why the last download failed, for the user
    };
    struct LocalModelLine {
        LocalModelStatus status;
        QString title;
        QString caption;
    };
    static LocalModelLine localModelLine(const LocalModelFacts& facts);

    // The selected Whisper model's label, ending in ") — not downloaded" while no model has ever loaded.
    static QString whisperModelStatus(const QString& shortName, bool anyModelLoaded);
    // "42% — one-time download" for a progress of 0.426.
    static QString downloadProgressText(double progress);

    explicit PreferencesViewModel(PreferencesServices services, QObject* parent = nullptr);
    // Drops the keychain requests not yet begun and waits for the running one.
    ~PreferencesViewModel() override;

    bool aiPolishEnabled() const;
    void setAiPolishEnabled(bool enabled);
    QString polishMode() const;
    // Ignores anything but the seven styles.
    void setPolishMode(const QString& mode);
    // {value, label} of each style.
    QVariantList polishModeChoices() const;
    QString polishProvider() const;
    // Ignores unknown values and back-ends this desktop does not have.
    void setPolishProvider(const QString& provider);
    // {value, label, available} of each back-end.
    QVariantList providerChoices() const;
    QString ollamaModelName() const;
    void setOllamaModelName(const QString& name);
    QString customContext() const;
    void setCustomContext(const QString& context);

    LocalModelStatus localModelStatus() const { return currentLocalModelLine().status; }
    // The status by its name ("ready", "downloading", "loading", "needed").
    QString localModelState() const;
    QString localModelTitle() const { return currentLocalModelLine().title; }
    QString localModelCaption() const { return currentLocalModelLine().caption; }
    double localModelProgress() const;
    // "Download Now": starts the local model's download.
    Q_INVOKABLE void downloadLocalModel();

    bool hasCloudCredential() const { return hasCloudCredential_; }
    bool isKeychainBusy() const { return keychainJobs_ > 0; }
    QString cloudCredentialStatus() const { return cloudCredentialStatus_; }
    // Reads in the background whether the keychain holds the cloud credential.
    Q_INVOKABLE void refreshCloudCredential();
    // Stores the credential in the keychain in the background; it never reaches the settings.
    Q_INVOKABLE void saveCloudCredential(const QString& credential);
    Q_INVOKABLE void removeCloudCredential();

    QString hotkeyMode() const;
    void setHotkeyMode(const QString& mode);
    QVariantList hotkeyChoices() const;
    QString stopMode() const;
    void setStopMode(const QString& mode);
    QVariantList stopChoices() const;

    QString whisperModel() const;
    // Ignores names outside the catalogue; a new choice makes the recogniser switch models.
    void setWhisperModel(const QString& shortName);
    QVariantList whisperModelChoices() const;
    QString whisperModelStatus() const;
    // "Refresh Model", "Try Again" after a failed load, or what runs.
    QString refreshButtonText() const;
    // Why the Whisper model's last load or download failed, for the user; empty when none did.
    QString speechModelError() const;
    bool isSpeechModelBusy() const;
    bool showsSpeechModelProgress() const;
    double speechModelProgress() const;
    // The download's percentage while the Whisper model downloads, else empty.
    QString speechModelProgressText() const;
    // "auto" or the Whisper code of the language dictated in; English with an English-only model.
    QString spokenLanguage() const;
    // Ignores anything but "auto" and Whisper's codes.
    void setSpokenLanguage(const QString& choice);
    // "Automatic" and Whisper's languages by their own names; English alone for an English-only
    // model.
    QVariantList spokenLanguageChoices() const;
    // Why an English-only model offers English alone, and which model to choose for the
    // language the user chose; empty for a multilingual model.
    QString spokenLanguageNote() const;
    // The short name of the multilingual model of the same size when an English-only model is
    // chosen but another language (or detection) is wanted; else empty.
    QString multilingualModelSuggestion() const;
    // Switches to `multilingualModelSuggestion`.
    Q_INVOKABLE void useMultilingualModel();
    // "Refresh Model": downloads the current model again; ignored while it loads.
    Q_INVOKABLE void refreshSpeechModel();

    bool restrictedBuild() const { return services_.restrictedBuild; }
    QObject* waylandTrigger() const;
    bool autoPaste() const;
    // "Show words while speaking": the recording panel shows the words recognised so far.
    bool showWordsWhileSpeaking() const;
    void setShowWordsWhileSpeaking(bool on);
    // Turning it on before the user approved shows the consent sheet and leaves it off.
    void setAutoPaste(bool on);
    bool showAutoPasteConsent() const { return showAutoPasteConsent_; }
    // "Not Now".
    Q_INVOKABLE void declineAutoPaste();
    // "Enable Auto‑Paste": approves, turns auto-paste on and asks for accessibility access.
    Q_INVOKABLE void approveAutoPaste();
    QString autoPasteUnavailableText() const;
    QString clipboardPasteHint() const;
    // Whether the desktop's accessibility is on, as last looked at.
    bool accessibilityOn() const { return accessibilityOn_; }
    void setAccessibilityOn(bool on);
    // "Turn On": the user's consent to switching the desktop's accessibility on.
    Q_INVOKABLE void turnOnAccessibility();

    // The window appeared: the polishing back-end gets ready, and the credential's state is
    // read when the cloud back-end is chosen.
    Q_INVOKABLE void windowShown();

signals:
    void aiPolishChanged();
    void localModelChanged();
    void cloudCredentialChanged();
    void recordingTriggersChanged();
    void whisperModelChanged();
    void speechModelStateChanged();
    void autoPasteChanged();
    void showWordsWhileSpeakingChanged();
    void accessibilityChanged();

private:
    void settingChanged(const QString& key);
    void allSettingsChanged();
    LocalModelLine currentLocalModelLine() const;
    // Runs `job` on the keychain worker and hands its result to `finished` on the GUI thread.
    void runKeychainJob(const QString& busyText, std::function<bool(KeychainHelper&)> job,
                        std::function<void(bool)> finished);
    void setCloudCredentialState(bool stored, const QString& status);

    PreferencesServices services_;
    std::shared_ptr<KeychainHelper> credentials_;
    bool hasCloudCredential_ = false;
    QString cloudCredentialStatus_;
    int keychainJobs_ = 0;
    bool showAutoPasteConsent_ = false;
    bool accessibilityOn_ = false;
    // Declared last: destroyed (and so waited for) first.
    QThreadPool keychainWorker_;
};

} // namespace parlance
