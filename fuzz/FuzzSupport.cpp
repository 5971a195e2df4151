#include "FuzzSupport.h"

#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace parlance::fuzz {

void require(bool holds, const char* promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

std::unique_ptr<QTemporaryDir> scratchFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base = QDir(memory).exists() ? memory : QDir::tempPath();
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/parlance-fuzz-XXXXXX"));
}

InputFile::InputFile(const QString& name)
    : folder_(scratchFolder())
    , path_(folder_->filePath(name))
{
}

QString InputFile::write(const uint8_t* data, size_t size)
{
    QFile file(path_);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytesOf(data, size)) == qint64(size),
            "the input is written to its file");
    return path_;
}

} // namespace parlance::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "parlance-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    parlance::DebugLog::setConsole(parlance::DebugLog::Console::None);
    parlance::DebugLog::setFilePath(QStringLiteral("/dev/null"));
    return 0;
}
