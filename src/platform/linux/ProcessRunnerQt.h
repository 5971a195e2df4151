#pragma once

#include "platform/ProcessRunner.h"

namespace parlance {

// Runs a program with QProcess on the calling thread, in an event loop of its own. Both output
// streams are read while the program runs, so a program that writes more than a pipe holds
// never stalls, and only their ends are kept. The program gets a process group of its own, so
// that stopping it also stops what it started.
class ProcessRunnerQt final : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeLimit,
                      std::stop_token stop = {}) override;
};

} // namespace parlance
