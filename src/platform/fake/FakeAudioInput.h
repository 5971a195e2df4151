#pragma once

#include "platform/AudioInput.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace parlance {

// A microphone driven by the test: buffers arrive when the test delivers them. Capture may be
// started on another thread; `startCount` goes up once a start has been answered.
class FakeAudioInput final : public AudioInput {
public:
    // What inputFormat answers: the format, or (when empty) a failure with `formatError`.
    std::optional<AudioFormat> format = AudioFormat{48000, 2};
    QString formatError = QStringLiteral("no input device");
    bool startSucceeds = true;
    // Interleaved samples that stop() delivers as the last, short buffer, as a real input does
    // with what it captured since its last full buffer.
    std::vector<float> samplesAtStop;
    // While set, inputFormat() does not answer, like a server that is slow to.
    std::atomic<bool> formatHeld = false;

    std::atomic<int> startCount = 0;
    int stopCount = 0;
    AudioFormat startedFormat;
    int startedFramesPerBuffer = 0;

    std::optional<AudioFormat> inputFormat(QString* error) override
    {
        while (formatHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!format)
            *error = formatError;
        return format;
    }

    bool start(const AudioFormat& startFormat, int framesPerBuffer, BufferHandler handler, QString* error) override
    {
        const std::lock_guard lock(mutex_);
        if (!startSucceeds) {
            *error = QStringLiteral("device busy");
            ++startCount;
            return false;
        }
        startedFormat = startFormat;
        startedFramesPerBuffer = framesPerBuffer;
        handler_ = std::move(handler);
        ++startCount;
        return true;
    }

    void stop() override
    {
        const std::lock_guard lock(mutex_);
        if (!handler_)
            return;
        ++stopCount;
        if (!samplesAtStop.empty())
            handler_(AudioBuffer{samplesAtStop.data(), int(samplesAtStop.size()) / startedFormat.channelCount,
                                 startedFormat});
        handler_ = nullptr;
    }

    bool isRunning() const override
    {
        const std::lock_guard lock(mutex_);
        return bool(handler_);
    }

    // Hands `buffer` to the running capture as the capture thread would; false when not running.
    bool deliver(const AudioBuffer& buffer)
    {
        const std::lock_guard lock(mutex_);
        if (!handler_)
            return false;
        handler_(buffer);
        return true;
    }

private:
    mutable std::mutex mutex_;
    BufferHandler handler_;
};

} // namespace parlance
