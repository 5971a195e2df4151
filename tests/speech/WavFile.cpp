#include "WavFile.h"

#include <sndfile.h>

#include <QFile>

#include <cmath>

namespace parlance::testing {

std::optional<WavFile> WavFile::read(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    WavFile wav;
    wav.sampleRate = info.samplerate;
    wav.channels = info.channels;
    wav.format = info.format;
    wav.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, wav.samples.data(), info.frames);
    sf_close(file);
    return wav;
}

bool WavFile::isFloatWave(int format)
{
    return format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

double WavFile::loudSpanSeconds(float threshold) const
{
    long long first = -1;
    long long last = -1;
    for (long long frame = 0; frame < frames(); ++frame) {
        if (std::fabs(samples[std::size_t(frame * channels)]) > threshold) {
            if (first < 0)
                first = frame;
            last = frame;
        }
    }
    return first < 0 ? 0.0 : double(last - first + 1) / sampleRate;
}

bool writeWav(const QString& path, int sampleRate, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool written = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    return sf_close(file) == 0 && written;
}

} // namespace parlance::testing
