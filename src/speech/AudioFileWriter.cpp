#include "speech/AudioFileWriter.h"

#include <sndfile.h>

#include <QFile>

namespace parlance {

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(const QString& path, double sampleRate, QString* error)
{
    // Created readable by the user alone before the encoder writes into it.
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)
        || !created.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        *error = created.errorString();
        return nullptr;
    }
    created.close();
    SF_INFO info{};
    info.samplerate = qRound(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(file));
}

AudioFileWriter::AudioFileWriter(SNDFILE* file)
    : file_(file)
{
}

AudioFileWriter::~AudioFileWriter()
{
    sf_close(file_);
}

bool AudioFileWriter::append(std::span<const float> samples)
{
    const auto count = sf_count_t(samples.size());
    return sf_write_float(file_, samples.data(), count) == count;
}

} // namespace parlance
