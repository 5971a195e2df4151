#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace parlance {

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
};

// One captured buffer: `frames` frames of interleaved float samples in `format`. `samples` is
// null when the device reported a gap in the stream instead of data.
struct AudioBuffer {
    const float* samples = nullptr;
    int frames = 0;
    AudioFormat format;
};

// The default microphone. Buffers arrive one at a time on the capture thread.
class AudioInput {
public:
    using BufferHandler = std::function<void(const AudioBuffer& buffer)>;

    virtual ~AudioInput() = default;
    // The format the default input device delivers; empty with `error` set when there is none.
    virtual std::optional<AudioFormat> inputFormat(QString* error) = 0;
    // Starts delivering buffers of `framesPerBuffer` frames in `format`; false with `error` set
    // when capture cannot start.
    virtual bool start(const AudioFormat& format, int framesPerBuffer, BufferHandler handler, QString* error) = 0;
    // Delivers what was captured so far (the last buffer may be shorter), then stops. After it
    // returns the handler is never called again. Does nothing when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace parlance
