#pragma once

#include <QStringList>

#include <optional>

namespace parlance {

// The headless modes of the executable (`parlance <command> ...`) and the options that work
// without a desktop session. Returns the exit status when the arguments asked for one of
// them, nothing when the application should start.
std::optional<int> runCommandLine(int argc, char** argv);

} // namespace parlance
