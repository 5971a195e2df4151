#pragma once

#include "polish/PolishBackends.h"

#include <QUrl>

#include <chrono>

namespace parlance {

struct JsonPostAnswer;
class ProcessRunner;
class SettingsStore;

// The Ollama back-end: completions from an Ollama server on this machine, and the pull of the
// chosen model with the `ollama` command. Blocking calls for worker threads.
class OllamaClient final : public OllamaBackend {
public:
    static inline const QUrl defaultAddress{QStringLiteral("http://127.0.0.1:11434/api/generate")};
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    // Bounds of the `ollama` commands; a pull of a large model over a slow line takes long.
    static constexpr std::chrono::milliseconds lookupTimeLimit{10'000};
    static constexpr std::chrono::milliseconds pullTimeLimit{std::chrono::hours(2)};

    OllamaClient(SettingsStore& settings, ProcessRunner& processRunner, QUrl address = defaultAddress,
                 std::chrono::milliseconds timeout = defaultTimeout);

    BackendResult polishWithOllama(const PolishRequest& request) override;
    // The completion in an answer of "/api/generate", or why it holds none.
    static BackendResult answerResult(const JsonPostAnswer& answer);
    bool bootstrapOllama(const QString& model, const QString& completionKey) override;

private:
    SettingsStore& settings_;
    ProcessRunner& processRunner_;
    QUrl address_;
    std::chrono::milliseconds timeout_;
};

} // namespace parlance
