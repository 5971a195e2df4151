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
    // Mono samples at `fromRate` converted to `toRate`; empty with `error` set when the rates
    // are too far apart to convert.
    static std::optional<std::vector<float>> resampleMono(std::vector<float> mono, int fromRate, int toRate,
                                                          QString* error);
};

} // namespace parlance
