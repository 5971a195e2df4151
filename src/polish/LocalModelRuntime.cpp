#include "polish/LocalModelRuntime.h"

#include "core/WorkerPool.h"

#include <parlance_llm.h>

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace parlance {
namespace {

// Takes ownership of a text from the engine.
QString takeEngineText(char* text)
{
    const QString value = QString::fromUtf8(text);
    parlance_llm_string_free(text);
    return value;
}

// Loads and generations of load() and generate(); never Qt's global pool, where they would
// hold up other subsystems' work.
QThreadPool& engineWorkers()
{
    static QThreadPool& pool = createWorkerPool(QStringLiteral("Local model"), 2);
    return pool;
}

} // namespace

int LocalModelRuntime::defaultThreads()
{
    return parlance_llm_default_threads();
}

void LocalModelRuntime::noteProcessorLoad()
{
    parlance_llm_note_processor_load();
}

QFuture<LocalModelLoad> LocalModelRuntime::load(const QString& modelPath, int threads)
{
    return QtConcurrent::run(&engineWorkers(), &LocalModelRuntime::loadNow, modelPath, threads);
}

LocalModelLoad LocalModelRuntime::loadNow(const QString& modelPath, int threads)
{
    parlance_llm_model_params params = parlance_llm_model_default_params();
    params.n_threads = threads;
    char* error = nullptr;
    parlance_llm_model* model = parlance_llm_model_load(QFile::encodeName(modelPath).constData(), params, &error);
    if (!model)
        return {nullptr, takeEngineText(error)};
    return {std::shared_ptr<LocalModelRuntime>(new LocalModelRuntime(model)), {}};
}

LocalModelRuntime::LocalModelRuntime(parlance_llm_model* model) : model_(model) {}

LocalModelRuntime::~LocalModelRuntime()
{
    parlance_llm_model_free(model_);
}

QFuture<LocalModelReply> LocalModelRuntime::generate(const QString& systemPrompt, const QString& userMessage,
                                                     std::optional<std::uint32_t> seed)
{
    // The task holds the runtime so that dropping it meanwhile cannot free the model.
    return QtConcurrent::run(&engineWorkers(), [self = shared_from_this(), systemPrompt, userMessage, seed] {
        return self->generateNow(systemPrompt, userMessage, seed);
    });
}

LocalModelReply LocalModelRuntime::generateNow(const QString& systemPrompt, const QString& userMessage,
                                               std::optional<std::uint32_t> seed)
{
    // The engine reads C strings: a NUL would silently cut the prompt short.
    if (systemPrompt.contains(QChar(u'\0')) || userMessage.contains(QChar(u'\0'))) {
        LocalModelReply refused;
        refused.error = QStringLiteral("the prompt contains a NUL character");
        return refused;
    }
    parlance_llm_generation_params params = parlance_llm_generation_default_params();
    if (seed)
        params.seed = *seed;
    char* reply = nullptr;
    char* error = nullptr;
    parlance_llm_generation_stats stats{};
    const int code = parlance_llm_model_generate(model_, systemPrompt.toUtf8().constData(),
                                                 userMessage.toUtf8().constData(), params, &reply, &stats, &error);
    LocalModelReply result;
    result.promptTokens = stats.prompt_tokens;
    result.reusedPromptTokens = stats.reused_prompt_tokens;
    result.replyTokens = stats.reply_tokens;
    result.firstTokenSeconds = stats.first_token_seconds;
    result.totalSeconds = stats.total_seconds;
    switch (code) {
    case PARLANCE_LLM_OK:
        result.outcome = LocalModelReply::Outcome::Completed;
        result.text = takeEngineText(reply);
        break;
    case PARLANCE_LLM_CANCELLED:
        result.outcome = LocalModelReply::Outcome::Cancelled;
        result.error = takeEngineText(error);
        break;
    default:
        result.outcome = LocalModelReply::Outcome::Failed;
        result.error = takeEngineText(error);
    }
    return result;
}

void LocalModelRuntime::cancel()
{
    parlance_llm_model_cancel(model_);
}

} // namespace parlance
