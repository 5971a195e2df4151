#pragma once

#include <QString>
#include <QStringList>

namespace parlance {

struct ProcessResult {
    int exitCode = -1; // -1 when the program could not be started
    QString standardOutput;
    QString standardError;
};

// Runs a program with arguments (never through a shell) and waits for it to end. Blocking.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const QString& program, const QStringList& arguments) = 0;
};

} // namespace parlance
