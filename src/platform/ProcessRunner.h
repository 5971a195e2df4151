#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <stop_token>

namespace parlance {

struct ProcessResult {
    int exitCode = -1; // -1 when the program could not be started or did not end by itself
    // The end of each stream, at most ProcessRunner::keptStreamBytes of it.
    QString standardOutput;
    QString standardError;
};

// Runs a program with arguments (never through a shell) and waits for it to end. Blocking, but
// for `timeLimit` at most and only until `stop` is requested or the application is about to
// quit: a program still running then is killed together with what it started, ends with -1,
// and its standard error ends with a line saying why it was stopped.
class ProcessRunner {
public:
    // What ends a long output says why it ended; the rest is not kept.
    static constexpr qsizetype keptStreamBytes = 64 * 1024;

    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              std::chrono::milliseconds timeLimit, std::stop_token stop = {}) = 0;
};

} // namespace parlance
