#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace parlance {

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
};

// The default microphone. Buffers arrive on the capture thread.
class AudioInput {
public:
    // Interleaved float samples, `frames` frames of `format.channelCount` channels.
    using BufferHandler = std::function<void(const float* samples, int frames, const AudioFormat& format)>;

    virtual ~AudioInput() = default;
    virtual std::optional<AudioFormat> inputFormat() = 0;
    // Starts delivering buffers; false with `error` set when capture cannot start.
    virtual bool start(BufferHandler handler, QString* error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace parlance
