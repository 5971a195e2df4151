#pragma once

#include "polish/PolishBackends.h"

#include <QString>
#include <QStringList>

namespace parlance {

// `parlance polish [--mode MODE] [--provider PROVIDER] [--app NAME] TEXT`: polishes TEXT (or
// standard input) once, as a dictation into the application NAME would be, and prints the
// result. Mode and provider default to the stored ones. Works on a copy of the settings in
// `settingsFilePath`, so it changes none of them, and uses only back-ends already installed:
// no model download, no model pull. Returns the exit status.
int runPolishCommand(const QStringList& arguments, const QString& settingsFilePath, PolishServices services);

} // namespace parlance
