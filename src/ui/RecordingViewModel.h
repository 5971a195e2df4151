#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace parlance {

class RecordingRecognizer;
class RepeatingTimer;
class SpeechRecognizer;
class TimerFactory;
class UsageStatsManager;

// The state of one dictation's recording panel: starts and stops capture through the speech
// recogniser, keeps the level history and the elapsed time, and hands the final text to its
// completion handler. Lives on the GUI thread; a new one serves each dictation.
class RecordingViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QList<qreal> audioLevels READ audioLevels NOTIFY audioLevelsChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString formattedDuration READ formattedDuration NOTIFY durationChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString liveWords READ liveWords NOTIFY liveWordsChanged)

public:
    // Receives the final text, or an empty text when there is nothing to insert.
    using CompletionHandler = std::function<void(const QString& text)>;

    static constexpr int levelCount = 30;
    static constexpr qreal initialLevel = 0.3;
    static constexpr qreal silenceLevel = 0.15;
    static constexpr float quietestLevelDb = -40.0f;
    static constexpr std::chrono::milliseconds levelInterval{50};
    static constexpr std::chrono::milliseconds durationInterval{1000};
    static inline const QString processingText = QStringLiteral("Transcribing...");

    RecordingViewModel(SpeechRecognizer& recognizer, UsageStatsManager& usageStats, QObject* parent = nullptr);
    RecordingViewModel(RecordingRecognizer& recognizer, UsageStatsManager& usageStats, TimerFactory& timers,
                       QObject* parent = nullptr);
    ~RecordingViewModel() override;

    bool isRecording() const { return isRecording_; }
    bool isProcessing() const { return isProcessing_; }
    // Oldest first, always `levelCount` values.
    QList<qreal> audioLevels() const { return audioLevels_; }
    // Whole seconds since the recording started.
    double duration() const { return duration_; }
    // "m:ss".
    QString formattedDuration() const;
    QString statusText() const { return statusText_; }
    // The words recognised so far while recording; empty once the recording stops.
    QString liveWords() const { return liveWords_; }

    void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }

    // Starts capture, the level meter and the clock. Ignored while a recording runs.
    Q_INVOKABLE void startRecording();
    // Stops capture and waits for the recogniser's text of this recording, which goes to the
    // completion handler once (empty when the transcription failed). Ignored unless recording
    // and not yet processing, so a repeated stop never hands the recording over a second time.
    Q_INVOKABLE void stopRecording();
    // Shows the processing state and hands the recording of the last failed transcription over
    // again; its text goes to the completion handler as a stop's does. Ignored while a
    // recording runs.
    Q_INVOKABLE void retryLastRecording();
    // Discards the recording and hands an empty text to the completion handler; a result still
    // on its way is dropped. Ignored when no recording runs (the result was already handed on).
    Q_INVOKABLE void cancel();
    // Back to the idle look without a result: timers stopped, the wait for the text dropped.
    Q_INVOKABLE void reset();
    // The level meter's step: appends the current level as a bar height.
    void updateLevels();

    // The bar height for a level in dB full scale.
    static qreal levelForDecibels(float decibels);
    static QString formatDuration(double seconds);

signals:
    void isRecordingChanged();
    void isProcessingChanged();
    void audioLevelsChanged();
    void durationChanged();
    void statusTextChanged();
    void liveWordsChanged();

private:
    // Uses `ownedRecognizer` when given, else `recognizer`.
    RecordingViewModel(std::unique_ptr<RecordingRecognizer> ownedRecognizer, RecordingRecognizer* recognizer,
                       UsageStatsManager& usageStats, TimerFactory& timers, QObject* parent);

    void awaitTranscription(quint64 ticket, double recordedSeconds);
    void finishProcessing(const QString& text, double recordedSeconds);
    void stopTimers();
    void deliver(const QString& text);
    void setIsRecording(bool recording);
    void setIsProcessing(bool processing);
    void setAudioLevels(QList<qreal> levels);
    void setDuration(double seconds);
    void setStatusText(const QString& text);
    void setLiveWords(const QString& words);

    std::unique_ptr<RecordingRecognizer> ownedRecognizer_;
    RecordingRecognizer& recognizer_;
    UsageStatsManager& usageStats_;
    TimerFactory& timers_;

    bool isRecording_ = false;
    bool isProcessing_ = false;
    QList<qreal> audioLevels_;
    double duration_ = 0;
    QString statusText_;
    QString liveWords_;

    std::unique_ptr<RepeatingTimer> levelTimer_;
    std::unique_ptr<RepeatingTimer> durationTimer_;
    // The wait for the transcription: the connection and its queued delivery live and die with it.
    std::unique_ptr<QObject> transcriptionWait_;
    CompletionHandler completionHandler_;
};

} // namespace parlance
