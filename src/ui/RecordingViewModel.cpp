#include "ui/RecordingViewModel.h"

#include "core/DebugLog.h"
#include "core/MainThread.h"
#include "records/UsageStatsManager.h"
#include "ui/RecordingRecognizer.h"
#include "ui/RepeatingTimer.h"

namespace parlance {

RecordingViewModel::RecordingViewModel(SpeechRecognizer& recognizer, UsageStatsManager& usageStats, QObject* parent)
    : RecordingViewModel(std::make_unique<SpeechRecognizerRecording>(recognizer), nullptr, usageStats,
                         eventLoopTimers(), parent)
{
}

RecordingViewModel::RecordingViewModel(RecordingRecognizer& recognizer, UsageStatsManager& usageStats,
                                       TimerFactory& timers, QObject* parent)
    : RecordingViewModel(nullptr, &recognizer, usageStats, timers, parent)
{
}

RecordingViewModel::RecordingViewModel(std::unique_ptr<RecordingRecognizer> ownedRecognizer,
                                       RecordingRecognizer* recognizer, UsageStatsManager& usageStats,
                                       TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , ownedRecognizer_(std::move(ownedRecognizer))
    , recognizer_(ownedRecognizer_ ? *ownedRecognizer_ : *recognizer)
    , usageStats_(usageStats)
    , timers_(timers)
    , audioLevels_(levelCount, initialLevel)
{
    connect(&recognizer_, &RecordingRecognizer::liveWordsChanged, this, [this] {
        if (isRecording_ && !isProcessing_)
            setLiveWords(recognizer_.liveWords());
    });
}

RecordingViewModel::~RecordingViewModel() = default;

QString RecordingViewModel::formattedDuration() const
{
    return formatDuration(duration_);
}

QString RecordingViewModel::formatDuration(double seconds)
{
    const int whole = int(seconds);
    return QString::asprintf("%d:%02d", whole / 60, whole % 60);
}

qreal RecordingViewModel::levelForDecibels(float decibels)
{
    // NaN fails the comparison and reads as silence. The share is taken in single precision, as
    // the meter measures; nothing caps a level above 0 dB.
    if (!(decibels > quietestLevelDb))
        return silenceLevel;
    const float share = (decibels - quietestLevelDb) / -quietestLevelDb;
    return qreal(share) * 0.9 + 0.1;
}

void RecordingViewModel::startRecording()
{
    if (isRecording_)
        return;
    setIsRecording(true);
    setDuration(0);
    setAudioLevels(QList<qreal>(levelCount, initialLevel));
    recognizer_.startRecording();

    // The timers belong to this object and stop with it.
    durationTimer_ = timers_.startRepeating(durationInterval, [this] { setDuration(duration_ + 1); });
    levelTimer_ = timers_.startRepeating(levelInterval, [this] { updateLevels(); });
}

void RecordingViewModel::updateLevels()
{
    QList<qreal> levels = audioLevels_;
    levels.removeFirst();
    levels.append(levelForDecibels(recognizer_.currentAudioLevel()));
    setAudioLevels(std::move(levels));
}

void RecordingViewModel::stopRecording()
{
    if (!isRecording_ || isProcessing_)
        return;
    const double recordedSeconds = duration_;
    stopTimers();
    setIsProcessing(true);
    setStatusText(processingText);
    setLiveWords(QString());

    awaitTranscription(recognizer_.stopRecording(), recordedSeconds);
}

void RecordingViewModel::retryLastRecording()
{
    if (isRecording_)
        return;
    setIsRecording(true);
    setIsProcessing(true);
    setStatusText(processingText);
    // The seconds were not counted when the recording failed; they are not known here either.
    awaitTranscription(recognizer_.retryKeptRecording(), 0);
}

void RecordingViewModel::awaitTranscription(quint64 ticket, double recordedSeconds)
{
    // Only the result of this hand-over ends the wait; a cancelled dictation's never arrives, and
    // another dictation's is not ours. Both the connection and the queued delivery belong to the
    // wait object, so dropping it (reset, or this view model going away) drops a late result.
    transcriptionWait_ = std::make_unique<QObject>();
    QObject* wait = transcriptionWait_.get();
    if (ticket == 0) {
        runQueued(wait, [this, recordedSeconds] { finishProcessing(QString(), recordedSeconds); });
        return;
    }
    connect(&recognizer_, &RecordingRecognizer::transcriptionFinished, wait,
            [this, wait, ticket, recordedSeconds](const TranscriptionResult& result) {
                if (result.ticket != ticket)
                    return;
                disconnect(&recognizer_, nullptr, wait, nullptr);
                runQueued(wait, [this, text = result.text, recordedSeconds] { finishProcessing(text, recordedSeconds); });
            });
}

void RecordingViewModel::finishProcessing(const QString& text, double recordedSeconds)
{
    // This runs inside a delivery to the wait object, which therefore goes later.
    transcriptionWait_.release()->deleteLater();
    setIsRecording(false);
    setIsProcessing(false);
    setStatusText(QString());
    if (!text.isEmpty()) {
        runQueued(&usageStats_, [stats = &usageStats_, text, recordedSeconds] {
            stats->recordTranscription(text, recordedSeconds);
        });
    }
    deliver(text);
}

void RecordingViewModel::cancel()
{
    if (!isRecording_)
        return;
    debugLog(QStringLiteral("Canceling recording via cancel button"));
    recognizer_.cancelRecording();
    reset();
    deliver(QString());
}

void RecordingViewModel::reset()
{
    setIsRecording(false);
    setIsProcessing(false);
    setStatusText(QString());
    setLiveWords(QString());
    stopTimers();
    transcriptionWait_.reset();
}

void RecordingViewModel::stopTimers()
{
    levelTimer_.reset();
    durationTimer_.reset();
}

void RecordingViewModel::deliver(const QString& text)
{
    // The handler may release this view model; it runs from a copy and nothing follows it.
    if (const CompletionHandler handler = completionHandler_)
        handler(text);
}

void RecordingViewModel::setIsRecording(bool recording)
{
    if (isRecording_ == recording)
        return;
    isRecording_ = recording;
    emit isRecordingChanged();
}

void RecordingViewModel::setIsProcessing(bool processing)
{
    if (isProcessing_ == processing)
        return;
    isProcessing_ = processing;
    emit isProcessingChanged();
}

void RecordingViewModel::setAudioLevels(QList<qreal> levels)
{
    if (audioLevels_ == levels)
        return;
    audioLevels_ = std::move(levels);
    emit audioLevelsChanged();
}

void RecordingViewModel::setDuration(double seconds)
{
    if (duration_ == seconds)
        return;
    duration_ = seconds;
    emit durationChanged();
}

void RecordingViewModel::setStatusText(const QString& text)
{
    if (statusText_ == text)
        return;
    statusText_ = text;
    emit statusTextChanged();
}

void RecordingViewModel::setLiveWords(const QString& words)
{
    if (liveWords_ == words)
        return;
    liveWords_ = words;
    emit liveWordsChanged();
}

} // namespace parlance
