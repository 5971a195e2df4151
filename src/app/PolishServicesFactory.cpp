#include "app/PolishServicesFactory.h"

#include "platform/linux/BuiltInModelLinux.h"
#include "platform/linux/KeychainQt.h"
#include "platform/linux/ProcessRunnerQt.h"
#include "platform/linux/SystemClock.h"
#include "polish/CloudClient.h"
#include "polish/KeychainHelper.h"
#include "polish/LocalLLMManager.h"
#include "polish/OllamaClient.h"

#include <QThread>

#include <memory>

namespace parlance {

namespace {

// The services the back-ends hold by reference, kept alive together with them.
struct PolishBackendParts {
    explicit PolishBackendParts(SettingsStore& settings)
        : ollama(settings, processRunner), cloud(settings, credentials)
    {
    }

    SystemClock clock;
    BuiltInModelLinux builtInModel;
    ProcessRunnerQt processRunner;
    KeychainQt keychain;
    KeychainHelper credentials{keychain};
    OllamaClient ollama;
    CloudClient cloud;
};

} // namespace

PolishServices createPolishServices(SettingsStore& settings)
{
    const auto parts = std::make_shared<PolishBackendParts>(settings);
    PolishServices services;
    services.clock = std::shared_ptr<const Clock>(parts, &parts->clock);
    services.builtInModel = std::shared_ptr<BuiltInModel>(parts, &parts->builtInModel);
    services.ollama = std::shared_ptr<OllamaBackend>(parts, &parts->ollama);
    services.cloud = std::shared_ptr<CloudBackend>(parts, &parts->cloud);
    // The last holder may be a polishing worker; the manager is destroyed on its own thread.
    services.localModel = std::shared_ptr<LocalLLMManager>(new LocalLLMManager(settings), [](LocalLLMManager* manager) {
        if (QThread::currentThread() == manager->thread())
            delete manager;
        else
            manager->deleteLater();
    });
    return services;
}

} // namespace parlance
