// Audio files handed to the recognisers: recordings, and any file the command line is given.
#include "FuzzSupport.h"

#include "speech/AudioFileReader.h"

using namespace parlance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::InputFile file(QStringLiteral("recording.wav"));
    const QString path = file.write(data, size);

    // The rate of the Whisper engine, and one that needs no resampling of common recordings.
    for (const int rate : {16000, 44100}) {
        QString error;
        const std::optional<std::vector<float>> samples = AudioFileReader::readMono(path, rate, &error);
        fuzz::require(samples.has_value() == error.isEmpty(), "a failure says why, a success says nothing");
    }
    return 0;
}
