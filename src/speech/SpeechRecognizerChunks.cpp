// Transcription while the user speaks: the chunks of the running recording go to the engine one
// after another, each prompted with the text before it, and a stop adds only the rest.
#include "speech/SpeechRecognizer.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "speech/SpokenLanguage.h"

#include <utility>

namespace parlance {
namespace {

// The words of the text before a chunk that prompt it: enough for the sentence it continues,
// little enough to leave the vocabulary its room in the engine's prompt limit.
constexpr qsizetype promptWords = 32;
// The words shown while speaking: more than a line holds; the line shows the last of them.
constexpr qsizetype shownWords = 24;

QString lastWords(const QStringList& texts, qsizetype count)
{
    const QStringList words = texts.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.mid(std::max<qsizetype>(0, words.size() - count)).join(QLatin1Char(' '));
}

} // namespace

void SpeechRecognizer::queueChunks(std::vector<SpeechChunk> chunks, bool rest)
{
    if (chunks.empty() || !capturedChunks_)
        return;
    {
        const std::lock_guard lock(capturedChunks_->mutex);
        capturedChunks_->cut = capturedChunks_->cut || !rest;
        for (SpeechChunk& chunk : chunks)
            capturedChunks_->waiting.push_back(std::move(chunk));
    }
    QMetaObject::invokeMethod(this, [this, recording = capturedChunks_] { transcribeNextChunk(recording); },
                              Qt::QueuedConnection);
}

SpeechTranscriptionOptions SpeechRecognizer::chunkOptions(const ChunkedRecording& chunks) const
{
    SpeechTranscriptionOptions options = engineOptions(chunks.cancelled);
    const QString before = lastWords(chunks.texts, promptWords);
    if (!before.isEmpty())
        options.initialPrompt = options.initialPrompt.isEmpty() ? before : options.initialPrompt + QLatin1Char(' ') + before;
    // Detection on one chunk settles the language of the chunks after it.
    if (options.language == SpokenLanguages::automatic && !chunks.language.isEmpty())
        options.language = chunks.language;
    return options;
}

void SpeechRecognizer::transcribeNextChunk(const std::shared_ptr<ChunkedRecording>& chunks)
{
    if (chunks->cancelled->load() != 0) {
        if (chunks->ticket != 0)
            finishTranscription(chunks->ticket, QString());
        return;
    }
    if (chunks->engineBusy || !speechEngine_)
        return;
    if (chunks->failed) {
        // Once: the whole recording takes the chunks' place.
        if (const quint64 ticket = std::exchange(chunks->ticket, 0); ticket != 0)
            transcribeWithEngine(ticket);
        return;
    }
    std::optional<SpeechChunk> next;
    int sampleRate = 0;
    bool recordingDone = false;
    {
        const std::lock_guard lock(chunks->mutex);
        // Silence and room noise alone give no words: they never reach the engine.
        while (!chunks->waiting.empty() && !chunks->waiting.front().hasSpeech)
            chunks->waiting.pop_front();
        if (!chunks->waiting.empty()) {
            next = std::move(chunks->waiting.front());
            chunks->waiting.pop_front();
        }
        sampleRate = chunks->sampleRate;
        recordingDone = chunks->complete && chunks->waiting.empty();
    }
    if (!next) {
        if (recordingDone && chunks->ticket != 0)
            finishChunks(chunks);
        return;
    }
    chunks->engineBusy = true;
    speechEngine_->transcribeSamples(std::move(next->samples), sampleRate, chunkOptions(*chunks))
        .then(this, [this, chunks](const SpeechTranscription& result) {
            chunks->engineBusy = false;
            if (chunks->cancelled->load() == 0) {
                if (!result.succeeded()) {
                    debugLog(QStringLiteral("Whisper transcription of a chunk failed: ") + result.error);
                    chunks->failed = true;
                } else {
                    const QString text = cleanEngineOutput(result.texts);
                    if (!text.isEmpty())
                        chunks->texts.append(text);
                    if (chunks->language.isEmpty())
                        chunks->language = result.language;
                    if (chunks == liveChunks_
                        && services_.settings.boolValue(SpeechSettingsKey::showWordsWhileSpeaking,
                                                        SpeechSettingsKey::defaultShowWordsWhileSpeaking))
                        setLiveWords(lastWords(chunks->texts, shownWords));
                }
            }
            transcribeNextChunk(chunks);
        });
}

void SpeechRecognizer::finishChunks(const std::shared_ptr<ChunkedRecording>& chunks)
{
    SpeechTranscription joined;
    joined.texts = chunks->texts;
    joined.language = chunks->language;
    takeEngineResult(std::exchange(chunks->ticket, 0), SpokenLanguages::chosen(services_.settings), joined);
}

} // namespace parlance
