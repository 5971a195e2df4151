#pragma once

// The model back-ends the polishing chain of TextPolisher calls. Each is optional: a missing
// back-end counts as a failed attempt and the chain falls back as for any other failure.
//
// Threading contract for every operation below unless it says otherwise: TextPolisher calls it
// on a worker thread of its own and the call blocks until the answer or the failure is known
// (a back-end that talks HTTP runs its own event loop for the request on that thread). Calls
// for different dictations may overlap.

#include "polish/PolishMode.h"

#include <QString>

#include <functional>
#include <memory>

namespace parlance {

class BuiltInModel;
class Clock;

// What a back-end produced: its text, or the user-readable description of why it failed.
class BackendResult final {
public:
    static BackendResult success(const QString& text) { return BackendResult(true, text); }
    static BackendResult failure(const QString& description) { return BackendResult(false, description); }

    bool succeeded() const { return succeeded_; }
    // The answer as the model gave it (TextPolisher trims it); empty on failure.
    QString text() const { return succeeded_ ? value_ : QString(); }
    // Empty on success.
    QString failureDescription() const { return succeeded_ ? QString() : value_; }

private:
    BackendResult(bool succeeded, const QString& value) : succeeded_(succeeded), value_(value) {}

    bool succeeded_;
    QString value_;
};

// Descriptions of the failures of the remote back-ends and the built-in model. A transport
// failure (connection refused, time-out) is described by the network error's own text.
namespace PolishError {
inline QString ollamaError(const QString& detail) { return QStringLiteral("Ollama error: ") + detail; }
inline QString apiError(const QString& detail) { return QStringLiteral("Cloud API error: ") + detail; }
inline QString invalidResponse() { return QStringLiteral("Invalid AI provider response"); }
inline QString appleIntelligenceUnavailable()
{
    return QStringLiteral("Apple Intelligence not available on this device");
}
} // namespace PolishError

// Descriptions of the failures of the local model.
namespace LocalModelError {
inline QString generationFailed(const QString& detail) { return QStringLiteral("Generation failed: ") + detail; }
inline QString modelNotReady() { return QStringLiteral("AI model is still downloading"); }
} // namespace LocalModelError

// One polish request to a model that takes its sampling values from the mode.
struct PolishRequest {
    // Ollama: the "aiPolishOllamaModel" setting as stored (the back-end trims it and fails
    // with PolishError::ollamaError("Model name is empty") when nothing is left).
    // Cloud: TextPolisher::cloudModel.
    QString model;
    QString systemPrompt;
    QString userMessage;
    // Gives temperature(mode) and tokenLimit(mode).
    PolishMode mode = PolishMode::clean;
};

// A local Ollama server (127.0.0.1:11434, "/api/generate").
class OllamaBackend {
public:
    virtual ~OllamaBackend() = default;
    // One completion of systemPrompt + "\n\n" + userMessage.
    virtual BackendResult polishWithOllama(const PolishRequest& request) = 0;
    // Makes sure `model` (already trimmed, never empty) is pulled. On success stores true under
    // `completionKey` in the settings and returns true; returns false, after logging why, when
    // Ollama cannot be used; TextPolisher then switches the provider to on-device.
    virtual bool bootstrapOllama(const QString& model, const QString& completionKey) = 0;
};

// The maker's cloud polishing endpoint ("/v1/polish" on the API server).
class CloudBackend {
public:
    virtual ~CloudBackend() = default;
    virtual BackendResult polishWithCloud(const PolishRequest& request) = 0;
};

// The downloadable local language model.
class LocalModelBackend {
public:
    virtual ~LocalModelBackend() = default;
    // Starts the model download when the file is missing, else marks the model ready. Called on
    // the GUI thread; returns at once.
    virtual void ensureModel() = 0;
    // Starts fetching the manifest in the background, which installs a newer model version.
    // Called on the GUI thread; returns at once.
    virtual void checkForUpdate() = 0;
    // One completion; fails with LocalModelError::modelNotReady() while the file is missing or
    // cannot be loaded.
    virtual BackendResult generate(const QString& systemPrompt, const QString& userMessage) = 0;
    // Ends the generations running or waiting now; they fail. Callable from any thread.
    virtual void cancelGenerations() = 0;
};

// Everything TextPolisher works with besides its settings; created by the composition root,
// fakes in tests.
struct PolishServices {
    std::shared_ptr<const Clock> clock; // required
    std::shared_ptr<BuiltInModel> builtInModel;
    std::shared_ptr<LocalModelBackend> localModel;
    std::shared_ptr<OllamaBackend> ollama;
    std::shared_ptr<CloudBackend> cloud;
    // Localized name of the frontmost application; called on the thread that asks for a
    // polish. Empty (or no function) reads as "Unknown".
    std::function<QString()> frontmostAppName;
};

} // namespace parlance
