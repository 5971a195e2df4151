#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace parlance::testing {

// A sound file read whole, for checking what was recorded.
struct WavFile {
    int sampleRate = 0;
    int channels = 0;
    int format = 0; // libsndfile's SF_FORMAT_* bits
    std::vector<float> samples; // interleaved

    static std::optional<WavFile> read(const QString& path);
    static bool isFloatWave(int format);

    long long frames() const { return channels > 0 ? (long long)(samples.size()) / channels : 0; }
    // Seconds from the first to the last sample louder than `threshold`; 0 when there is none.
    double loudSpanSeconds(float threshold = 0.01f) const;
};

// Writes mono float samples as a WAV file.
bool writeWav(const QString& path, int sampleRate, const std::vector<float>& samples);

} // namespace parlance::testing
