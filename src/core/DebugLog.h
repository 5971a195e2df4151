#pragma once

#include <QString>

namespace parlance {

// Writes "[<ISO 8601 time>] <message>" as one line to the console and appends it to the log
// file. Callable from any thread; lines from different threads never interleave.
void debugLog(const QString& message);

namespace DebugLog {

enum class Console { StandardOutput, StandardError, None };

// The application's log file, "Parlance.log" in the home folder.
QString defaultFilePath();

// Where lines go. The application keeps the defaults (standard output and the default file);
// the command line sends lines to standard error so standard output holds only its result.
void setConsole(Console console);
void setFilePath(const QString& path);
QString filePath();

// Deletes the log file so that it holds the current run only (called once at launch).
void startNewRun();

} // namespace DebugLog
} // namespace parlance
