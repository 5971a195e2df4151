// A Whisper model file as a download may leave it: cut short, damaged, or something else.
#include "FuzzSupport.h"

#include <QFile>

using namespace parlance;

// whisper-model-file/lib.rs: the engine's check; it aborts when a refusal gives no reason.
extern "C" int parlance_fuzz_check_model_file(const char* path);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::InputFile file(QStringLiteral("ggml-tiny.bin"));
    parlance_fuzz_check_model_file(QFile::encodeName(file.write(data, size)).constData());
    return 0;
}
