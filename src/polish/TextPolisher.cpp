#include "polish/TextPolisher.h"

#include "core/DebugLog.h"
#include "core/SettingsStore.h"
#include "core/WorkerPool.h"
#include "platform/BuiltInModel.h"
#include "platform/Clock.h"
#include "polish/AppCategory.h"
#include "polish/OnDevicePolish.h"
#include "polish/PolishPrompt.h"
#include "polish/SpokenMath.h"
#include "polish/UserCharacters.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <type_traits>

namespace parlance {

namespace {

// Shorter transcripts (in user-perceived characters) are returned as they are.
constexpr qsizetype minimumPolishedLength = 11;

const QString legacyOllamaModels[] = {QStringLiteral("qwen2.5:3b"), QStringLiteral("qwen2.5:1.5b")};

// Pulls of Ollama models run here, so that one taking an hour never holds up a polish.
QThreadPool& ollamaSetupWorker()
{
    static QThreadPool& pool = createWorkerPool(QStringLiteral("Ollama setup"), 1);
    return pool;
}

// Runs `work` on `pool` and hands its result to `onDone` through the event loop of
// `receiver`'s thread, never inline, and not at all once `receiver` is gone. Call on that thread.
template <typename Work, typename Result = std::invoke_result_t<Work>>
QFutureWatcher<Result>* runInBackground(QThreadPool& pool, QObject* receiver, Work work,
                                        std::type_identity_t<std::function<void(const Result&)>> onDone)
{
    auto* watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, onDone = std::move(onDone)] {
        onDone(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(work)));
    return watcher;
}

} // namespace

// What polishing reads from worker threads while the GUI thread may change the settings.
struct TextPolisher::State {
    mutable QMutex mutex;
    bool enabled = false;
    PolishMode mode = PolishMode::clean;
    PolishProvider provider = PolishProvider::localAI;
    QString ollamaModelName;
    QString customContext;
    RecentTranscriptions recent;

    template <typename Value>
    Value read(Value State::*field) const
    {
        QMutexLocker lock(&mutex);
        return this->*field;
    }

    // Writes `value`; true when it differs from the one before.
    template <typename Value>
    bool write(Value State::*field, const Value& value)
    {
        QMutexLocker lock(&mutex);
        const bool changed = !(this->*field == value);
        this->*field = value;
        return changed;
    }
};

namespace {

PolishProvider effectiveProviderOf(PolishProvider provider, const BuiltInModel* builtInModel)
{
    if (provider == PolishProvider::appleIntelligence && !(builtInModel && builtInModel->isAvailable()))
        return PolishProvider::onDevice;
    return provider;
}

BackendResult askBuiltInModel(BuiltInModel* builtInModel, const PolishPrompt& prompt)
{
    if (!builtInModel)
        return BackendResult::failure(PolishError::appleIntelligenceUnavailable());
    if (const std::optional<QString> answer = builtInModel->respond(prompt.systemPrompt, prompt.userMessage))
        return BackendResult::success(*answer);
    return BackendResult::failure(PolishError::appleIntelligenceUnavailable());
}

// One polish on a worker thread, from the checks to the recorded result.
class PolishRun final {
public:
    PolishRun(TextPolisher::State& state, const PolishServices& services, const QString& transcript,
              const QString& appName, const TranscriptLanguage& language)
        : state_(state), services_(services), transcript_(transcript), appName_(appName), language_(language)
    {
    }

    QString run()
    {
        if (!state_.read(&TextPolisher::State::enabled)) {
            debugLog(QStringLiteral("AI Polish disabled, returning raw text"));
            return transcript_;
        }
        if (UserCharacters::count(transcript_) < minimumPolishedLength)
            return transcript_;

        resolved_ = language_.isEnglish() ? resolveSpokenMath(transcript_) : transcript_;
        if (resolved_ != transcript_)
            debugLog(QStringLiteral("Math resolved: \"") + transcript_ + QStringLiteral("\" → \"") + resolved_ +
                     QStringLiteral("\""));

        context_ = AppContext::forApplication(appName_);
        debugLog(QStringLiteral("Context: ") + context_.appName + QStringLiteral(" - ") + QStringLiteral(" [") +
                 rawValue(context_.category) + QStringLiteral("]"));

        const PolishMode mode = state_.read(&TextPolisher::State::mode);
        std::optional<QString> recentContext;
        qsizetype sessionEntries = 0;
        {
            QMutexLocker lock(&state_.mutex);
            recentContext = state_.recent.buildRecentContext(services_.clock->now());
            sessionEntries = state_.recent.entries().size();
        }
        prompt_ = buildPrompt(resolved_, mode, context_, state_.read(&TextPolisher::State::customContext),
                              recentContext, language_);

        const PolishProvider provider =
            effectiveProviderOf(state_.read(&TextPolisher::State::provider), services_.builtInModel.get());
        debugLog(QStringLiteral("Polishing with provider ") + rawValue(provider) + QStringLiteral(" (mode: ") +
                 rawValue(mode) + QStringLiteral(", app: ") + context_.appName +
                 QStringLiteral(", session entries: ") + QString::number(sessionEntries) + QStringLiteral(")..."));

        return accept(runChain(provider, mode));
    }

private:
    QString runChain(PolishProvider provider, PolishMode mode)
    {
        switch (provider) {
        case PolishProvider::localAI: {
            const BackendResult local =
                services_.localModel ? services_.localModel->generate(prompt_.systemPrompt, prompt_.userMessage)
                                     : BackendResult::failure(LocalModelError::modelNotReady());
            if (local.succeeded())
                return local.text();
            debugLog(QStringLiteral("Local AI unavailable (") + local.failureDescription() +
                     QStringLiteral("); trying Apple Intelligence fallback"));
            if (services_.builtInModel && services_.builtInModel->isAvailable()) {
                const BackendResult builtIn = askBuiltInModel(services_.builtInModel.get(), prompt_);
                if (builtIn.succeeded())
                    return builtIn.text();
                debugLog(QStringLiteral("Apple Intelligence also failed; falling back to on-device"));
            }
            return onDevice();
        }
        case PolishProvider::appleIntelligence: {
            const BackendResult builtIn = askBuiltInModel(services_.builtInModel.get(), prompt_);
            if (builtIn.succeeded())
                return builtIn.text();
            debugLog(QStringLiteral("Apple Intelligence unavailable (") + builtIn.failureDescription() +
                     QStringLiteral("); falling back to on-device polish"));
            return onDevice();
        }
        case PolishProvider::onDevice:
            return onDevice();
        case PolishProvider::ollama: {
            const PolishRequest request{state_.read(&TextPolisher::State::ollamaModelName), prompt_.systemPrompt,
                                        prompt_.userMessage, mode};
            const BackendResult answer =
                services_.ollama ? services_.ollama->polishWithOllama(request)
                                 : BackendResult::failure(PolishError::ollamaError(QStringLiteral("not available")));
            if (answer.succeeded())
                return answer.text();
            debugLog(QStringLiteral("Ollama polish unavailable (") + answer.failureDescription() +
                     QStringLiteral("); falling back to on-device polish"));
            return onDevice();
        }
        case PolishProvider::cloudPro: {
            const PolishRequest request{TextPolisher::cloudModel, prompt_.systemPrompt, prompt_.userMessage, mode};
            const BackendResult answer =
                services_.cloud ? services_.cloud->polishWithCloud(request)
                                : BackendResult::failure(PolishError::apiError(QStringLiteral("not available")));
            if (answer.succeeded())
                return answer.text();
            debugLog(QStringLiteral("Cloud polish failed (") + answer.failureDescription() +
                     QStringLiteral("); falling back to on-device polish"));
            return onDevice();
        }
        }
        return onDevice();
    }

    // The last resort of every chain; the mode is read again, the user may have changed it.
    QString onDevice() const
    {
        return polishOnDevice(resolved_, state_.read(&TextPolisher::State::mode), context_, language_);
    }

    QString accept(const QString& outcome)
    {
        const QString result = outcome.trimmed();
        if (result.isEmpty())
            return transcript_;
        debugLog(QStringLiteral("Polish complete: ") + QString::number(UserCharacters::count(transcript_)) +
                 QStringLiteral(" chars → ") + QString::number(UserCharacters::count(result)) +
                 QStringLiteral(" chars"));
        QMutexLocker lock(&state_.mutex);
        state_.recent.recordTranscription(transcript_, result, context_.appName, services_.clock->now());
        return result;
    }

    TextPolisher::State& state_;
    const PolishServices& services_;
    const QString transcript_;
    const QString appName_;
    const TranscriptLanguage language_;
    QString resolved_;
    AppContext context_;
    PolishPrompt prompt_;
};

} // namespace

TextPolisher::TextPolisher(SettingsStore& settings, PolishServices services, QObject* parent)
    : TextPolisher(settings, std::move(services), Options{}, parent)
{
}

TextPolisher::TextPolisher(SettingsStore& settings, PolishServices services, Options options, QObject* parent)
    : QObject(parent), settings_(settings), services_(std::move(services)), options_(options),
      state_(std::make_shared<State>())
{
    Q_ASSERT(services_.clock);
    loadSettings();
    // Deleting the user's data leaves a polisher on what a first start would choose.
    connect(&settings_, &SettingsStore::cleared, this, &TextPolisher::loadSettings);
}

void TextPolisher::loadSettings()
{
    // Loading never writes back: invalid values read as the defaults.
    if (state_->write(&State::enabled, settings_.boolValue(PolishSettingsKey::enabled, false)))
        emit isEnabledChanged();
    if (state_->write(&State::mode, polishModeFromRawValue(settings_.stringValue(PolishSettingsKey::mode))
                                        .value_or(PolishMode::clean)))
        emit polishModeChanged();
    if (state_->write(&State::provider, polishProviderFromRawValue(settings_.stringValue(PolishSettingsKey::provider))
                                            .value_or(PolishProvider::localAI)))
        emit polishProviderChanged();
    if (state_->write(&State::ollamaModelName, settings_.stringValue(PolishSettingsKey::ollamaModel, defaultOllamaModel)))
        emit ollamaModelNameChanged();
    if (state_->write(&State::customContext, settings_.stringValue(PolishSettingsKey::customContext)))
        emit customContextChanged();
    applyFirstLaunchValueAndMigrations();
    prepareProvider();
}

TextPolisher::~TextPolisher() = default;

QThreadPool& TextPolisher::polishingWorkers()
{
    static QThreadPool& pool = createWorkerPool(QStringLiteral("Polishing"), 4);
    return pool;
}

void TextPolisher::applyFirstLaunchValueAndMigrations()
{
    // Stored without preparing: the caller prepares once everything is read.
    if (!settings_.boolValue(PolishSettingsKey::enabledSet, false)) {
        settings_.setBool(PolishSettingsKey::enabled, true);
        if (state_->write(&State::enabled, true))
            emit isEnabledChanged();
        settings_.setBool(PolishSettingsKey::enabledSet, true);
    }

    if (!settings_.boolValue(PolishSettingsKey::migratedToLocalAI, false)) {
        const PolishProvider provider = polishProvider();
        if (provider != PolishProvider::ollama && provider != PolishProvider::cloudPro) {
            debugLog(QStringLiteral("Migrating to localAI (Qwen 3.5) from ") + rawValue(provider));
            storeProvider(PolishProvider::localAI);
        }
        settings_.setBool(PolishSettingsKey::migratedToLocalAI, true);
    }

    if (!settings_.boolValue(PolishSettingsKey::ollamaModelMigratedToQwen3, false)) {
        const QString model = ollamaModelName();
        if (std::find(std::begin(legacyOllamaModels), std::end(legacyOllamaModels), model) !=
            std::end(legacyOllamaModels)) {
            debugLog(QStringLiteral("Migrating Ollama model from ") + model + QStringLiteral(" to qwen3:4b"));
            setOllamaModelName(defaultOllamaModel);
        }
        settings_.setBool(PolishSettingsKey::ollamaModelMigratedToQwen3, true);
    }
}

bool TextPolisher::isEnabled() const
{
    return state_->read(&State::enabled);
}

void TextPolisher::setEnabled(bool enabled)
{
    settings_.setBool(PolishSettingsKey::enabled, enabled);
    if (!state_->write(&State::enabled, enabled))
        return;
    emit isEnabledChanged();
    if (enabled)
        prepareProvider();
}

PolishMode TextPolisher::polishMode() const
{
    return state_->read(&State::mode);
}

void TextPolisher::setPolishMode(PolishMode mode)
{
    settings_.setString(PolishSettingsKey::mode, rawValue(mode));
    if (state_->write(&State::mode, mode))
        emit polishModeChanged();
}

PolishProvider TextPolisher::polishProvider() const
{
    return state_->read(&State::provider);
}

void TextPolisher::setPolishProvider(PolishProvider provider)
{
    storeProvider(provider);
    if (provider == PolishProvider::ollama || provider == PolishProvider::localAI)
        prepareProvider();
}

void TextPolisher::storeProvider(PolishProvider provider)
{
    settings_.setString(PolishSettingsKey::provider, rawValue(provider));
    if (state_->write(&State::provider, provider))
        emit polishProviderChanged();
}

QString TextPolisher::ollamaModelName() const
{
    return state_->read(&State::ollamaModelName);
}

void TextPolisher::setOllamaModelName(const QString& name)
{
    settings_.setString(PolishSettingsKey::ollamaModel, name);
    if (state_->write(&State::ollamaModelName, name))
        emit ollamaModelNameChanged();
    if (polishProvider() == PolishProvider::ollama)
        prepareProvider();
}

QString TextPolisher::customContext() const
{
    return state_->read(&State::customContext);
}

void TextPolisher::setCustomContext(const QString& context)
{
    settings_.setString(PolishSettingsKey::customContext, context);
    if (state_->write(&State::customContext, context))
        emit customContextChanged();
}

PolishProvider TextPolisher::effectiveProvider() const
{
    return effectiveProviderOf(polishProvider(), services_.builtInModel.get());
}

bool TextPolisher::isBuiltInModelAvailable() const
{
    return effectiveProviderOf(PolishProvider::appleIntelligence, services_.builtInModel.get())
        == PolishProvider::appleIntelligence;
}

QList<TranscriptionEntry> TextPolisher::recentTranscriptions() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->recent.entries();
}

void TextPolisher::polish(const QString& transcript, QObject* receiver,
                          std::function<void(const QString&)> onPolished)
{
    polish(transcript, TranscriptLanguage{}, receiver, std::move(onPolished));
}

void TextPolisher::polish(const QString& transcript, const TranscriptLanguage& language, QObject* receiver,
                          std::function<void(const QString&)> onPolished)
{
    const QString appName = services_.frontmostAppName ? services_.frontmostAppName() : QString();
    // The task holds the state and the services, never the polisher, which may go first.
    runInBackground(
        TextPolisher::polishingWorkers(), receiver,
        [state = state_, services = services_, transcript, appName, language] {
            return PolishRun(*state, services, transcript, appName, language).run();
        },
        std::move(onPolished));
}

void TextPolisher::stopPolishing()
{
    if (services_.localModel)
        services_.localModel->cancelGenerations();
}

void TextPolisher::prepareProvider()
{
    // Nothing is downloaded or pulled while polishing is off; turning it on prepares.
    if (!options_.preparesBackends || !isEnabled())
        return;
    switch (polishProvider()) {
    case PolishProvider::localAI:
        if (!services_.localModel)
            return;
        services_.localModel->ensureModel();
        services_.localModel->checkForUpdate();
        return;
    case PolishProvider::ollama:
        startOllamaBootstrap();
        return;
    case PolishProvider::appleIntelligence:
    case PolishProvider::onDevice:
    case PolishProvider::cloudPro:
        return;
    }
}

void TextPolisher::startOllamaBootstrap()
{
    if (ollamaBootstrapTask_ || !services_.ollama)
        return;
    const QString model = ollamaModelName().trimmed();
    if (model.isEmpty())
        return;
    const QString completionKey = ollamaBootstrapKeyPrefix + model;
    if (settings_.boolValue(completionKey, false))
        return;
    ollamaBootstrapTask_ = runInBackground(
        ollamaSetupWorker(), this,
        [ollama = services_.ollama, model, completionKey] { return ollama->bootstrapOllama(model, completionKey); },
        [this](bool usable) {
            if (!usable && polishProvider() == PolishProvider::ollama)
                setPolishProvider(PolishProvider::onDevice);
            ollamaBootstrapTask_ = nullptr;
        });
}

} // namespace parlance
