#include "speech/AudioFileReader.h"

#include <samplerate.h>
#include <sndfile.h>

#include <memory>

namespace parlance {
namespace {

constexpr sf_count_t framesPerBlock = 16384;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

std::vector<float> downmix(const std::vector<float>& interleaved, int channels)
{
    if (channels == 1)
        return interleaved;
    std::vector<float> mono(interleaved.size() / channels);
    for (size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += interleaved[frame * channels + channel];
        mono[frame] = sum / float(channels);
    }
    return mono;
}

} // namespace

std::optional<std::vector<float>> AudioFileReader::readMono(const QString& path, int sampleRate, QString* error)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.toLocal8Bit().constData(), SFM_READ, &info));
    if (!file) {
        *error = QStringLiteral("cannot read audio file %1: %2").arg(path, QString::fromLocal8Bit(sf_strerror(nullptr)));
        return std::nullopt;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = QStringLiteral("audio file %1 has no usable format").arg(path);
        return std::nullopt;
    }
    // The frame count is only what the header claims (a FLAC header of a few hundred bytes may
    // announce billions), so the samples are read in blocks until the data ends.
    std::vector<float> interleaved;
    std::vector<float> block(size_t(framesPerBlock) * size_t(info.channels));
    sf_count_t framesRead = 0;
    while ((framesRead = sf_readf_float(file.get(), block.data(), framesPerBlock)) > 0)
        interleaved.insert(interleaved.end(), block.cbegin(), block.cbegin() + framesRead * info.channels);
    QString conversionError;
    std::optional<std::vector<float>> resampled =
        resampleMono(downmix(interleaved, info.channels), info.samplerate, sampleRate, &conversionError);
    if (!resampled)
        *error = QStringLiteral("cannot resample %1: %2").arg(path, conversionError);
    return resampled;
}

std::optional<std::vector<float>> AudioFileReader::resampleMono(std::vector<float> mono, int fromRate, int toRate,
                                                                QString* error)
{
    if (fromRate == toRate || mono.empty())
        return mono;
    const double ratio = double(toRate) / double(fromRate);
    // libsamplerate converts by at most a factor of 256 either way. The output buffer is sized
    // by the ratio before converting, so a few kilobytes claiming 1 Hz would fill the memory.
    if (fromRate <= 0 || !src_is_valid_ratio(ratio)) {
        *error = QStringLiteral("cannot convert %1 Hz to %2 Hz").arg(fromRate).arg(toRate);
        return std::nullopt;
    }
    std::vector<float> resampled(size_t(double(mono.size()) * ratio) + 1);
    SRC_DATA conversion{};
    conversion.data_in = mono.data();
    conversion.input_frames = long(mono.size());
    conversion.data_out = resampled.data();
    conversion.output_frames = long(resampled.size());
    conversion.src_ratio = ratio;
    if (const int failure = src_simple(&conversion, SRC_SINC_MEDIUM_QUALITY, 1)) {
        *error = QString::fromUtf8(src_strerror(failure));
        return std::nullopt;
    }
    resampled.resize(size_t(conversion.output_frames_gen));
    return resampled;
}

} // namespace parlance
