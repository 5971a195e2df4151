#pragma once

#include "polish/PolishBackends.h"
#include "polish/PolishMode.h"
#include "polish/PolishProvider.h"
#include "polish/RecentTranscriptions.h"
#include "polish/TranscriptLanguage.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThreadPool;

namespace parlance {

class SettingsStore;

namespace PolishSettingsKey {
inline const QString enabled = QStringLiteral("aiPolishEnabled");
// Marks that the first-launch value of `enabled` was written.
inline const QString enabledSet = QStringLiteral("aiPolishEnabledSet");
inline const QString mode = QStringLiteral("aiPolishMode");
inline const QString provider = QStringLiteral("aiPolishProvider");
inline const QString ollamaModel = QStringLiteral("aiPolishOllamaModel");
inline const QString customContext = QStringLiteral("aiPolishCustomContext");
inline const QString migratedToLocalAI = QStringLiteral("aiPolishMigratedToLocalAI");
inline const QString ollamaModelMigratedToQwen3 = QStringLiteral("aiPolishOllamaModelMigratedToQwen3");
} // namespace PolishSettingsKey

// The single front of polishing: owns the polishing settings, prepares the chosen back-end,
// and polishes finished dictations along a fixed fallback chain that ends in the rule-based
// polish, so every polish ends with a text.
//
// Settings are published properties, written on the GUI thread; each write is stored at once.
// Polishing runs on worker threads and never touches the GUI thread's state.
class TextPolisher final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(parlance::PolishMode polishMode READ polishMode WRITE setPolishMode NOTIFY polishModeChanged)
    Q_PROPERTY(parlance::PolishProvider polishProvider READ polishProvider WRITE setPolishProvider NOTIFY
                   polishProviderChanged)
    Q_PROPERTY(QString ollamaModelName READ ollamaModelName WRITE setOllamaModelName NOTIFY ollamaModelNameChanged)
    Q_PROPERTY(QString customContext READ customContext WRITE setCustomContext NOTIFY customContextChanged)

public:
    static inline const QString cloudModel = QStringLiteral("gpt-4o");
    static inline const QString defaultOllamaModel = QStringLiteral("qwen3:4b");
    // + the trimmed model name: true once that Ollama model was pulled.
    static inline const QString ollamaBootstrapKeyPrefix = QStringLiteral("aiPolishOllamaBootstrapComplete.");

    struct Options {
        // False for one-off runs that must use only what is installed: preparing a back-end then
        // never downloads the local model nor pulls an Ollama model.
        bool preparesBackends = true;
    };

    // Loads the settings, writes the first-launch value, runs the one-time migrations and
    // prepares the chosen back-end. `services.clock` is required.
    TextPolisher(SettingsStore& settings, PolishServices services, Options options, QObject* parent = nullptr);
    TextPolisher(SettingsStore& settings, PolishServices services, QObject* parent = nullptr);
    ~TextPolisher() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);
    PolishMode polishMode() const;
    void setPolishMode(PolishMode mode);
    PolishProvider polishProvider() const;
    // Prepares the back-end when it is Ollama.
    void setPolishProvider(PolishProvider provider);
    QString ollamaModelName() const;
    // Prepares the back-end when it is Ollama.
    void setOllamaModelName(const QString& name);
    QString customContext() const;
    void setCustomContext(const QString& context);

    // The back-end that answers: the stored provider, except that the built-in model polishes
    // on-device where it is not available.
    PolishProvider effectiveProvider() const;
    // Whether the operating system's own language model can answer here.
    bool isBuiltInModelAvailable() const;

    // Polishes `transcript` on a worker thread and hands the text to `onPolished` through the
    // event loop of the calling thread, never before this returns, and not at all when
    // `receiver` (an object of the calling thread) is destroyed first. The text is the polished
    // one or, when polishing is off, too short or answered with nothing, the transcript unchanged.
    void polish(const QString& transcript, QObject* receiver, std::function<void(const QString&)> onPolished);
    // The same for a transcript in `language`: the English rules and spoken arithmetic touch only
    // English, and a language model is asked to keep the transcript's language.
    void polish(const QString& transcript, const TranscriptLanguage& language, QObject* receiver,
                std::function<void(const QString&)> onPolished);

    // Ends the local model's generations for the polishes running now (their dictation was
    // abandoned); those polishes go on along the chain. Returns at once.
    void stopPolishing();

    // Starts what the chosen back-end needs (model download and update check, Ollama model
    // pull) in the background while polishing is on; returns at once.
    void prepareProvider();

    // The threads polishes run on, side by side, apart from transcription's and from model
    // pulls; never waited for when the polisher goes.
    static QThreadPool& polishingWorkers();

    bool isOllamaBootstrapRunning() const { return ollamaBootstrapTask_ != nullptr; }
    QList<TranscriptionEntry> recentTranscriptions() const;

    struct State;

signals:
    void isEnabledChanged();
    void polishModeChanged();
    void polishProviderChanged();
    void ollamaModelNameChanged();
    void customContextChanged();

private:
    // Reads every setting (the defaults for those missing) and prepares the back-end.
    void loadSettings();
    void applyFirstLaunchValueAndMigrations();
    void storeProvider(PolishProvider provider);
    void startOllamaBootstrap();

    SettingsStore& settings_;
    PolishServices services_;
    Options options_;
    std::shared_ptr<State> state_;
    // The running pull of the Ollama model; a child of this object.
    QFutureWatcher<bool>* ollamaBootstrapTask_ = nullptr;
};

} // namespace parlance
