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

void SpeechRecognizer::transcribe(const QString& audioPath)
{
    setIsTranscribing(true);
    setTranscribedText(QStringLiteral("Transcribing..."));
    transcriptionLanguage_.clear();
    waitForModel(audioPath, options_.modelWaitPolls);
}

void SpeechRecognizer::waitForModel(const QString& audioPath, int pollsLeft)
{
    if (speechEngine_) {
        transcribeWithEngine(audioPath);
        return;
    }
    if (pollsLeft <= 0) {
        fallBackToSystemRecognizer(audioPath, modelNotReadyMessage);
        return;
    }
    QTimer::singleShot(options_.modelWaitInterval, this,
                       [this, audioPath, pollsLeft] { waitForModel(audioPath, pollsLeft - 1); });
}

void SpeechRecognizer::transcribeWithEngine(const QString& audioPath)
{
    SpeechTranscriptionOptions transcriptionOptions;
    if (options_.vocabulary)
        transcriptionOptions.initialPrompt = options_.vocabulary().join(QStringLiteral(", "));
    const QString choice = SpokenLanguages::chosen(services_.settings);
    transcriptionOptions.language = choice;
    transcriptionOptions.languageForShortRecordings = lastDetectedLanguage_.isEmpty()
        ? SpokenLanguages::defaultForLocale(QLocale())
        : lastDetectedLanguage_;
    speechEngine_->transcribe(audioPath, transcriptionOptions)
        .then(this, [this, audioPath, choice](const SpeechTranscription& transcription) {
            if (!transcription.succeeded()) {
                debugLog(QStringLiteral("Whisper transcription failed: ") + transcription.error);
                fallBackToSystemRecognizer(audioPath, QString());
                return;
            }
            transcriptionLanguage_ = transcription.language;
            if (!transcription.language.isEmpty()) {
                const bool detected = choice == SpokenLanguages::automatic;
                if (detected)
                    lastDetectedLanguage_ = transcription.language;
                debugLog(QStringLiteral("Spoken language: ") + transcription.language +
                         (detected ? QStringLiteral(" (automatic)") : QStringLiteral(" (chosen)")));
            }
            const TranscriptLanguage language{transcription.language,
                                              SpokenLanguages::englishName(transcription.language)};
            polishIfEnabled(formatForContext(cleanEngineOutput(transcription.texts)), language,
                            [this, audioPath](const QString& text) { finishTranscription(audioPath, text); });
        });
}

void SpeechRecognizer::fallBackToSystemRecognizer(const QString& audioPath, const QString& textWhenNothing)
{
    QtConcurrent::run(&workers_, [this, audioPath] { return transcribeWithSystemRecognizer(audioPath); })
        .then(this, [this, audioPath, textWhenNothing](const std::optional<QString>& recognized) {
            if (!recognized) {
                finishTranscription(audioPath, textWhenNothing);
                return;
            }
            polishIfEnabled(formatForContext(*recognized), TranscriptLanguage{},
                            [this, audioPath](const QString& text) { finishTranscription(audioPath, text); });
        });
}

void SpeechRecognizer::polishIfEnabled(const QString& text, const TranscriptLanguage& language,
                                       std::function<void(const QString&)> done)
{
    if (text.isEmpty() || !services_.polisher.isEnabled()) {
        done(text);
        return;
    }
    setTranscribedText(QStringLiteral("Polishing..."));
    services_.polisher.polish(text, language, this, [done = std::move(done)](const QString& polished) {
        debugLog(QStringLiteral("AI Polish applied successfully"));
        done(polished);
    });
}

void SpeechRecognizer::finishTranscription(const QString& audioPath, const QString& text)
{
    setTranscribedText(text);
    setIsTranscribing(false);
    QFile::remove(audioPath);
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
