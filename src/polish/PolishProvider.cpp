#include "polish/PolishProvider.h"

namespace parlance {

const QList<PolishProvider>& allPolishProviders()
{
    static const QList<PolishProvider> providers{PolishProvider::localAI, PolishProvider::appleIntelligence,
                                                 PolishProvider::onDevice, PolishProvider::ollama,
                                                 PolishProvider::cloudPro};
    return providers;
}

QString rawValue(PolishProvider provider)
{
    switch (provider) {
    case PolishProvider::localAI:
        return QStringLiteral("local_ai");
    case PolishProvider::appleIntelligence:
        return QStringLiteral("apple_intelligence");
    case PolishProvider::onDevice:
        return QStringLiteral("on_device");
    case PolishProvider::ollama:
        return QStringLiteral("ollama");
    case PolishProvider::cloudPro:
        return QStringLiteral("cloud_pro");
    }
    return {};
}

std::optional<PolishProvider> polishProviderFromRawValue(const QString& value)
{
    for (PolishProvider provider : allPolishProviders())
        if (rawValue(provider) == value)
            return provider;
    return std::nullopt;
}

} // namespace parlance
