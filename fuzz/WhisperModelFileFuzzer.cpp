// A Whisper model file as a download may leave it: cut short, damaged, or something else.
#include "FuzzSupport.h"

#include <QFile>

#include <memory>

using namespace parlance;

extern "C" int parlance_fuzz_check_model_file(const char* path);

namespace {

std::unique_ptr<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startQt();
    folder = fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("ggml-tiny.bin"));
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(fuzz::bytesOf(data, size)) == qint64(size),
                  "the fuzzed file is written");
    file.close();
    parlance_fuzz_check_model_file(QFile::encodeName(path).constData());
    return 0;
}
