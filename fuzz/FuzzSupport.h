#pragma once

#include "core/DebugLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace parlance::fuzz {

// Qt's file, text and locale functions want an application object; log lines would only slow
// the runs down. Called from LLVMFuzzerInitialize.
inline void startQt()
{
    static int argc = 1;
    static char name[] = "parlance-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    DebugLog::setConsole(DebugLog::Console::None);
    DebugLog::setFilePath(QStringLiteral("/dev/null"));
}

// A folder for the files of the runs, in memory where the system offers it: settings and
// files are synced to disk on every write, which would make each run wait for the disk.
inline std::unique_ptr<QTemporaryDir> scratchFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base = QDir(memory).exists() ? memory : QDir::tempPath();
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/parlance-fuzz-XXXXXX"));
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A broken promise of the code under test is a finding like a crash: libFuzzer keeps the input.
inline void require(bool holds, const char* promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

} // namespace parlance::fuzz
