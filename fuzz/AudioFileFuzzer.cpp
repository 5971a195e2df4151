// Audio files handed to the recognisers: recordings, and any file the command line is given.
#include "FuzzSupport.h"

#include "speech/AudioFileReader.h"

#include <QFile>

#include <memory>

using namespace parlance;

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
    const QString path = folder->filePath(QStringLiteral("recording.wav"));
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(fuzz::bytesOf(data, size)) == qint64(size),
                  "the fuzzed file is written");
    file.close();

    // The rate of the Whisper engine, and one that needs no resampling of common recordings.
    for (const int rate : {16000, 44100}) {
        QString error;
        const std::optional<std::vector<float>> samples = AudioFileReader::readMono(path, rate, &error);
        fuzz::require(samples.has_value() == error.isEmpty(), "a failure says why, a success says nothing");
    }
    return 0;
}
