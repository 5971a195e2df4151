#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace parlance {

// Reads a whole audio file (any format libsndfile knows) as mono float samples at a chosen
// rate: channels are averaged, then the signal is resampled with libsamplerate.
class AudioFileReader final {
public:
    // Empty with `error` set when the file cannot be read or converted. A file without
    // frames gives an empty vector.
    static std::optional<std::vector<float>> readMono(const QString& path, int sampleRate, QString* error);
};

} // namespace parlance
