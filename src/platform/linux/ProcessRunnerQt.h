#pragma once

#include "platform/ProcessRunner.h"

namespace parlance {

// Runs a program with QProcess on the calling thread. Both output streams are read while the
// program runs, so a program that writes more than a pipe holds never stalls.
class ProcessRunnerQt final : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments) override;
};

} // namespace parlance
