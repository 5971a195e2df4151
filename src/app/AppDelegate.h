#pragma once

#include "insertion/InsertionOutcome.h"
#include "platform/Desktop.h"
#include "records/FunnelEvent.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace parlance {

class Accessibility;
class Alerts;
class Clipboard;
class CursorLocator;
class HistoryManager;
class InsertionAlerts;
class SettingsStore;
class SpeechRecognizer;
class TargetTracker;
class TextInserter;
class UsageStatsManager;
struct Wording;

// The recording view model and floating panel of one dictation, as the controller drives them.
class DictationPanel {
public:
    using CompletionHandler = std::function<void(const std::optional<QString>& text)>;

    virtual ~DictationPanel() = default;
    // Places the panel with its bottom-left corner at `origin` (y grows upwards) and shows it
    // in front without taking the keyboard focus.
    virtual void showAt(QPointF origin) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Starts capture and the panel's level and duration updates.
    virtual void startRecording() = 0;
    // Shows the processing state and hands the recording to transcription.
    virtual void stopRecording() = 0;
    // Shows the processing state and hands the recording of the last failed transcription over again.
    virtual void retryLastRecording() = 0;
    // Back to the idle look without a result.
    virtual void reset() = 0;
    // Called once per stop with the final text, or with none when there is nothing to insert.
    virtual void setCompletionHandler(CompletionHandler handler) = 0;
};

using DictationPanelFactory = std::function<std::unique_ptr<DictationPanel>()>;

struct AppDelegateServices {
    Desktop& desktop;
    Accessibility& accessibility;
    Alerts& alerts;
    Clipboard& clipboard;
    SettingsStore& settings;
    SpeechRecognizer& recognizer;
    HistoryManager& history;
    UsageStatsManager& stats;
    TargetTracker& tracker;
    TextInserter& inserter;
    InsertionAlerts& insertionAlerts;
    const CursorLocator& cursorLocator;
    const Wording& wording;
    std::function<bool()> isRestrictedBuild;
    DictationPanelFactory makePanel;
    // Counts an insertion that reached the application (named) for the referral prompt.
    std::function<void(const QString& appName)> countInsertionSuccess;
    // Told as a recording starts, before the engines are needed.
    std::function<void()> recordingStarts;
};

// The dictation controller: turns a trigger into a finished dictation. It remembers the target
// application first, asks for what a dictation needs (accessibility, the speech model),
// creates the panel of the dictation and starts recording; when the final text arrives it
// stores, counts and copies it and schedules its insertion. GUI thread only; everything it
// schedules runs later on the GUI thread, never inside the caller's event handler.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // Delays before the insertion: with a target it is activated first; without one the text
    // goes to whatever has the focus by then.
    static constexpr int insertionDelayWithTargetMs = 200;
    static constexpr int insertionDelayWithoutTargetMs = 300;
    // Recording starts at the trigger; the panel waits this long at most for the text cursor's
    // position before it shows at the default place.
    static constexpr int panelPlacementWaitMs = 100;
    static inline const QString transcriptionFailedTitle = QStringLiteral("Transcription Failed");
    static inline const QString retryLastDictationTitle = QStringLiteral("Retry Last Dictation");

    explicit AppDelegate(AppDelegateServices services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The menu item: stops a running dictation, else starts one.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void startDictation();
    Q_INVOKABLE void stopDictation();
    Q_INVOKABLE void cancelDictation();
    // Transcribes the recording of the last failed transcription again and inserts its text as
    // a dictation's; ignored while a dictation runs or when no recording is kept.
    Q_INVOKABLE void retryLastDictation();
    // Loads the speech model, or asks for consent to download it first.
    Q_INVOKABLE void ensureSpeechModel();
    void showModelDownloadConsent();
    void handleTranscription(const std::optional<QString>& text);
    void recordInsertionOutcome(const InsertionOutcome& outcome, const std::optional<AppRef>& app);

    // A dictation is recording or processing.
    bool isPanelVisible() const;
    bool hasPanel() const { return floatingPanel_ != nullptr; }

signals:
    void panelVisibilityChanged(bool visible);

private:
    void continueStartDictation();
    // A new panel for the dictation, its final text handed to handleTranscription.
    void createPanel();
    void beginDictation();
    // Ends a dictation whose start was declined: capture stops, nothing is kept.
    void discardDictation();
    void closePanel();
    // Tells the user that nothing was inserted and offers the retry.
    void showTranscriptionFailure(const QString& reason);
    void scheduleInsertion(const QString& text);
    void track(const QString& name, FunnelProperties properties = {});

    AppDelegateServices services_;
    std::unique_ptr<DictationPanel> floatingPanel_;
    // A start is asking the user (an alert is open): further starts and stops wait for it.
    bool startBeingDecided_ = false;
};

} // namespace parlance
