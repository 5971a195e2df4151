#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace parlance {

// The polishing back-ends, stored in the settings by their raw values.
enum class PolishProvider { localAI, appleIntelligence, onDevice, ollama, cloudPro };

const QList<PolishProvider>& allPolishProviders();
QString rawValue(PolishProvider provider);
std::optional<PolishProvider> polishProviderFromRawValue(const QString& rawValue);

} // namespace parlance
