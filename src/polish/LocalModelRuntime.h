#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct parlance_llm_model;

namespace parlance {

class LocalModelRuntime;

struct LocalModelLoad {
    std::shared_ptr<LocalModelRuntime> runtime; // null on failure
    QString error;                              // empty on success
};

struct LocalModelReply {
    enum class Outcome { Completed, Cancelled, Failed };
    Outcome outcome = Outcome::Failed;
    QString text;  // the assistant's reply without its reasoning, untrimmed; empty unless Completed
    QString error; // empty when Completed
    int promptTokens = 0;
    int reusedPromptTokens = 0; // leading prompt tokens kept evaluated from the previous generation
    int replyTokens = 0;
    double firstTokenSeconds = 0;
    double totalSeconds = 0;

    bool completed() const { return outcome == Outcome::Completed; }
};

// A GGUF language model loaded into llama.cpp (engines/llm) with the sampling this application
// uses: top-k 40, top-p 0.95, temperature 0.8, repetition penalty 1.2 over the last 64 tokens,
// at most 2048 tokens (a longer reply fails rather than end cut short), a random seed unless
// one is given. Every generation replies as in an empty ChatML conversation; the engine keeps
// the previous prompt evaluated and reads only from where the next one differs. Safe to use
// from any thread; generations run one after another.
class LocalModelRuntime final : public std::enable_shared_from_this<LocalModelRuntime> {
public:
    // The most threads a generation uses when the caller leaves the choice to the engine; each
    // one uses fewer while other programs keep processors busy.
    static int defaultThreads();
    // Starts the window of processor load from which the next job chooses its threads.
    static void noteProcessorLoad();
    // Loads the file on a worker thread. `threads` per generation; 0 lets the engine choose.
    static QFuture<LocalModelLoad> load(const QString& modelPath, int threads = 0);
    // Loads the file on the calling thread (not the GUI thread: this takes seconds).
    static LocalModelLoad loadNow(const QString& modelPath, int threads = 0);

    ~LocalModelRuntime();
    LocalModelRuntime(const LocalModelRuntime&) = delete;
    LocalModelRuntime& operator=(const LocalModelRuntime&) = delete;

    // One completion for a system prompt and a user message, on a worker thread.
    QFuture<LocalModelReply> generate(const QString& systemPrompt, const QString& userMessage,
                                      std::optional<std::uint32_t> seed = std::nullopt);
    // The same on the calling thread, which it blocks (never the GUI thread).
    LocalModelReply generateNow(const QString& systemPrompt, const QString& userMessage,
                                std::optional<std::uint32_t> seed = std::nullopt);
    // Stops the generations running or waiting now; they end as Cancelled.
    void cancel();

private:
    explicit LocalModelRuntime(parlance_llm_model* model);

    parlance_llm_model* model_;
};

} // namespace parlance
