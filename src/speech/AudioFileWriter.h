#pragma once

#include <QString>

#include <memory>
#include <span>

using SNDFILE = struct sf_private_tag;

namespace parlance {

// A WAVE file of 32-bit float mono samples, open for appending. Closing it (destruction)
// completes the header.
class AudioFileWriter final {
public:
    // Creates (or replaces) the file, readable and writable by the user alone; empty with
    // `error` set when that fails.
    static std::unique_ptr<AudioFileWriter> create(const QString& path, double sampleRate, QString* error);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // False when not every sample was written.
    bool append(std::span<const float> samples);

private:
    explicit AudioFileWriter(SNDFILE* file);

    SNDFILE* file_;
};

} // namespace parlance
