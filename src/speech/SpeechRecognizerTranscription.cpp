// From a finished recording to the published text: engine or system recogniser, clean-up,
// formatting for the application in front, polishing.
#include "speech/SpeechRecognizer.h"

#include "core/DebugLog.h"
#include "platform/Wording.h"
#include "polish/AppCategory.h"
#include "polish/TextPolisher.h"
#include "speech/SpokenLanguage.h"

#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>

#include <condition_variable>
#include <mutex>

namespace parlance {
namespace {

// Removed from the engine's output in this order, ignoring case.
const QLatin1StringView nonSpeechMarkers[] = {
    QLatin1StringView("[BLANK_AUDIO]"), QLatin1StringView("[SILENCE]"),      QLatin1StringView("[ SILENCE ]"),
    QLatin1StringView("[ Silence ]"),   QLatin1StringView("[Silence]"),      QLatin1StringView("[MUSIC]"),
    QLatin1StringView("[ MUSIC ]"),     QLatin1StringView("[APPLAUSE]"),     QLatin1StringView("[ APPLAUSE ]"),
    QLatin1StringView("(blank audio)"), QLatin1StringView("(silence)"),      QLatin1StringView("( silence )"),
    QLatin1StringView("[inaudible]"),   QLatin1StringView("[ inaudible ]"),  QLatin1StringView("[INAUDIBLE]"),
    QLatin1StringView("(inaudible)"),   QLatin1StringView("[NO_SPEECH]"),    QLatin1StringView("[no speech]"),
    QLatin1StringView("(no speech)"),   QLatin1StringView("..."),            QLatin1StringView("[ Silence. ]"),
    QLatin1StringView("[Silence.]"),
};

// Spaces before these are dropped, in this order.
const QLatin1StringView spacedPunctuation[] = {
    QLatin1StringView(" ,"), QLatin1StringView(" ."), QLatin1StringView(" !"),
    QLatin1StringView(" ?"), QLatin1StringView(" ;"), QLatin1StringView(" :"),
};

// Upper-cases the first character when it is a letter; the upper case may be longer.
QString capitalizeFirstLetter(const QString& text)
{
    if (text.isEmpty())
        return text;
    const int firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    const QString first = text.left(firstLength);
    if (!QChar::isLetter(first.toUcs4().value(0)))
        return text;
    return first.toUpper() + text.mid(firstLength);
}

// Ends a wait for the system recogniser exactly once, whoever comes first: its final result,
// its error, the time limit or the recogniser going away. Later arrivals find the wait ended
// and are dropped.
class RecognitionWait final {
public:
    void end(std::optional<QString> result)
    {
        {
            std::lock_guard lock(mutex_);
            if (ended_)
                return;
            ended_ = true;
            result_ = std::move(result);
        }
        changed_.notify_all();
    }

    // The result, or nothing when the limit passed first (the wait then counts as ended).
    std::optional<QString> waitFor(std::chrono::milliseconds limit, bool* timedOut)
    {
        std::unique_lock lock(mutex_);
        *timedOut = !changed_.wait_for(lock, limit, [this] { return ended_; });
        ended_ = true;
        return result_;
    }

private:
    std::condition_variable changed_;
    std::mutex mutex_;
    bool ended_ = false;
    std::optional<QString> result_;
};

} // namespace

// The system recogniser's waits that are still running; the recogniser ends them all when
// it goes, so quitting does not wait out their time limits.
struct SpeechRecognizer::PendingRecognitions {
    // False when the recogniser is closing and no new wait may start.
    bool add(const std::shared_ptr<RecognitionWait>& wait)
    {
        std::lock_guard lock(mutex);
        if (closing)
            return false;
        std::erase_if(waits, [](const std::weak_ptr<RecognitionWait>& entry) { return entry.expired(); });
        waits.push_back(wait);
        return true;
    }

    void endAll()
    {
        std::lock_guard lock(mutex);
        closing = true;
        for (const std::weak_ptr<RecognitionWait>& entry : waits) {
            if (const auto wait = entry.lock())
                wait->end(std::nullopt);
        }
    }

    std::mutex mutex;
    bool closing = false;
    std::vector<std::weak_ptr<RecognitionWait>> waits;
};

std::shared_ptr<SpeechRecognizer::PendingRecognitions> SpeechRecognizer::newPendingRecognitions()
{
    return std::make_shared<PendingRecognitions>();
}

void SpeechRecognizer::endPendingRecognitions()
{
    pendingRecognitions_->endAll();
    workers_.waitForDone();
}

QString SpeechRecognizer::cleanEngineOutput(const QStringList& results)
{
    QString text = results.join(QLatin1Char(' ')).trimmed();
    for (const QLatin1StringView marker : nonSpeechMarkers)
        text.remove(marker, Qt::CaseInsensitive);
    static const QRegularExpression markerPattern(
        QStringLiteral(R"(\[\s*(silence|blank|music|inaudible|no.?speech)\s*\.?\s*\])"),
        QRegularExpression::CaseInsensitiveOption);
    if (markerPattern.isValid())
        text.remove(markerPattern);
    return text.trimmed();
}

QString SpeechRecognizer::formatForContext(const QString& text) const
{
    return formatForCategoryOf(text, services_.frontmostAppName ? services_.frontmostAppName() : QString());
}

QString SpeechRecognizer::formatForCategoryOf(const QString& text, const QString& appName)
{
    const AppCategory category = detectAppCategory(appName.isEmpty() ? QStringLiteral("Unknown") : appName);
    if (category == AppCategory::coding || category == AppCategory::terminal)
        return text;
    static const QRegularExpression whitespaceRun(QStringLiteral(R"(\s+)"));
    QString formatted = text;
    formatted.replace(whitespaceRun, QStringLiteral(" "));
    for (const QLatin1StringView spaced : spacedPunctuation)
        formatted.replace(spaced, spaced.sliced(1));
    return capitalizeFirstLetter(formatted.trimmed());
}

quint64 SpeechRecognizer::transcribe(const QString& audioPath)
{
    return handOver(audioPath, nullptr);
}

quint64 SpeechRecognizer::handOver(const QString& audioPath, std::shared_ptr<ChunkedRecording> chunks)
{
    const quint64 ticket = ++lastTicket_;
    currentHandOver_ = ticket;
    // The chunks' work and the hand-over end with one cancel.
    auto cancelled = chunks ? chunks->cancelled : std::make_shared<std::atomic<std::int32_t>>(0);
    transcriptions_[ticket] = {audioPath, std::move(cancelled), false, std::move(chunks), {}};
    transcriptions_[ticket].sinceHandOver.start();
    setIsTranscribing(true);
    setTranscribedText(QStringLiteral("Transcribing..."));
    transcriptionLanguage_.clear();
    waitForModel(ticket, options_.modelWaitPolls);
    return ticket;
}

bool SpeechRecognizer::isRunning(quint64 ticket) const
{
    const auto found = transcriptions_.find(ticket);
    return found != transcriptions_.end() && found->second.cancelled->load() == 0;
}

void SpeechRecognizer::abandon(quint64 ticket)
{
    if (!isRunning(ticket))
        return;
    Transcription& transcription = transcriptions_.at(ticket);
    transcription.cancelled->store(1);
    if (transcription.polishing)
        services_.polisher.stopPolishing();
    debugLog(QStringLiteral("Transcription cancelled"));
}

void SpeechRecognizer::waitForModel(quint64 ticket, int pollsLeft)
{
    if (!isRunning(ticket)) {
        finishTranscription(ticket, QString());
        return;
    }
    if (speechEngine_) {
        transcribeWithEngine(ticket);
        return;
    }
    if (pollsLeft <= 0) {
        fallBackToSystemRecognizer(ticket, modelNotReadyMessage);
        return;
    }
    QTimer::singleShot(options_.modelWaitInterval, this, [this, ticket, pollsLeft] { waitForModel(ticket, pollsLeft - 1); });
}

void SpeechRecognizer::transcribeWithEngine(quint64 ticket)
{
    const Transcription& transcription = transcriptions_.at(ticket);
    if (transcription.chunks && !transcription.chunks->failed) {
        transcription.chunks->ticket = ticket;
        transcribeNextChunk(transcription.chunks);
        return;
    }
    const QString choice = SpokenLanguages::chosen(services_.settings);
    speechEngine_->transcribe(transcription.audioPath, engineOptions(transcription.cancelled))
        .then(this, [this, ticket, choice](const SpeechTranscription& result) { takeEngineResult(ticket, choice, result); });
}

SpeechTranscriptionOptions SpeechRecognizer::engineOptions(std::shared_ptr<const std::atomic<std::int32_t>> cancelled) const
{
    SpeechTranscriptionOptions transcriptionOptions;
    if (options_.vocabulary)
        transcriptionOptions.initialPrompt = options_.vocabulary().join(QStringLiteral(", "));
    transcriptionOptions.cancelled = std::move(cancelled);
    transcriptionOptions.language = SpokenLanguages::chosen(services_.settings);
    transcriptionOptions.languageForShortRecordings = lastDetectedLanguage_.isEmpty()
        ? SpokenLanguages::defaultForLocale(QLocale())
        : lastDetectedLanguage_;
    return transcriptionOptions;
}

void SpeechRecognizer::takeEngineResult(quint64 ticket, const QString& choice, const SpeechTranscription& result)
{
    if (!isRunning(ticket)) {
        finishTranscription(ticket, QString());
        return;
    }
    if (!result.succeeded()) {
        debugLog(QStringLiteral("Whisper transcription failed: ") + result.error);
        fallBackToSystemRecognizer(
            ticket, QStringLiteral("The speech model could not transcribe the recording (%1).").arg(result.error));
        return;
    }
    debugLog(QStringLiteral("Transcribed %1 s after the recording ended")
                 .arg(transcriptions_.at(ticket).sinceHandOver.elapsed() / 1000.0, 0, 'f', 2));
    transcriptionLanguage_ = result.language;
    if (!result.language.isEmpty()) {
        const bool detected = choice == SpokenLanguages::automatic;
        if (detected)
            lastDetectedLanguage_ = result.language;
        debugLog(QStringLiteral("Spoken language: ") + result.language
                 + (detected ? QStringLiteral(" (automatic)") : QStringLiteral(" (chosen)")));
    }
    polishIfEnabled(ticket, formatForContext(cleanEngineOutput(result.texts)),
                    TranscriptLanguage{result.language, SpokenLanguages::englishName(result.language)});
}

void SpeechRecognizer::fallBackToSystemRecognizer(quint64 ticket, const QString& failureWhenNothing)
{
    QtConcurrent::run(&workers_, [this, audioPath = transcriptions_.at(ticket).audioPath] {
        return transcribeWithSystemRecognizer(audioPath);
    }).then(this, [this, ticket, failureWhenNothing](const std::optional<QString>& recognized) {
        if (!isRunning(ticket) || !recognized) {
            finishTranscription(ticket, QString(), failureWhenNothing);
            return;
        }
        polishIfEnabled(ticket, formatForContext(*recognized), TranscriptLanguage{});
    });
}

void SpeechRecognizer::polishIfEnabled(quint64 ticket, const QString& text, const TranscriptLanguage& language)
{
    if (text.isEmpty() || !services_.polisher.isEnabled()) {
        finishTranscription(ticket, text);
        return;
    }
    transcriptions_.at(ticket).polishing = true;
    setTranscribedText(QStringLiteral("Polishing..."));
    services_.polisher.polish(text, language, this, [this, ticket](const QString& polished) {
        if (isRunning(ticket))
            debugLog(QStringLiteral("AI Polish applied successfully"));
        finishTranscription(ticket, polished);
    });
}

void SpeechRecognizer::finishTranscription(quint64 ticket, const QString& text, const QString& failure)
{
    const auto found = transcriptions_.find(ticket);
    if (found == transcriptions_.end())
        return;
    const Transcription transcription = found->second;
    transcriptions_.erase(found);
    if (transcription.cancelled->load() != 0) {
        QFile::remove(transcription.audioPath);
        return;
    }
    const TranscriptionResult result{ticket, failure.isEmpty() ? text : QString(), failure};
    if (result.failed()) {
        debugLog(QStringLiteral("Recording kept for a retry: ") + failure);
        keptFiles_.append(transcription.audioPath);
        setKeptRecording(transcription.audioPath);
    } else {
        QFile::remove(transcription.audioPath);
        // A dictation that gave text ends the retry's offer; the kept file stays until quit.
        if (!result.text.isEmpty())
            setKeptRecording(std::nullopt);
    }
    const bool isLast = ticket == lastTicket_;
    if (isLast)
        setTranscribedText(result.text);
    emit transcriptionFinished(result);
    if (isLast)
        setIsTranscribing(false);
}

std::optional<QString> SpeechRecognizer::transcribeWithSystemRecognizer(const QString& audioPath)
{
    if (!services_.systemRecognizer.isAvailable()) {
        debugLog(PlatformTexts::systemRecognizerUnavailableLog(platformWording()));
        return std::nullopt;
    }
    // Shared with the recogniser's callback, which may outlive this call.
    const auto wait = std::make_shared<RecognitionWait>();
    if (!pendingRecognitions_->add(wait))
        return std::nullopt;
    const std::shared_ptr<RecognitionTask> task =
        services_.systemRecognizer.recognize(audioPath, [wait](const RecognitionEvent& event) {
            switch (event.kind) {
            case RecognitionEvent::Kind::Partial:
                return;
            case RecognitionEvent::Kind::Final:
                wait->end(event.text);
                return;
            case RecognitionEvent::Kind::Error:
                wait->end(std::nullopt);
                return;
            }
        });
    bool timedOut = false;
    std::optional<QString> result = wait->waitFor(options_.systemRecognizerTimeLimit, &timedOut);
    if (timedOut && task)
        task->cancel();
    return result;
}

} // namespace parlance
