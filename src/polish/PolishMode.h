#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace parlance {

// The polishing styles, stored in the settings by their raw values.
enum class PolishMode { clean, professional, casual, concise, email, bullets, genius };

const QList<PolishMode>& allPolishModes();
QString rawValue(PolishMode mode);
std::optional<PolishMode> polishModeFromRawValue(const QString& rawValue);

// Sampling values the Ollama and cloud back-ends send with each request.
double temperature(PolishMode mode);
int tokenLimit(PolishMode mode);

// The head of the system prompt.
QString instructions(PolishMode mode);
// The head of the user message; ends in two line breaks so the transcript starts a paragraph.
QString requestPrefix(PolishMode mode);

} // namespace parlance
