#pragma once

#include "platform/AudioInput.h"

#include <memory>
#include <mutex>

namespace parlance {

// Captures the default source of the PulseAudio server (or of PipeWire's PulseAudio layer).
// A threaded main loop runs per capture; its thread is the capture thread. Inside a Flatpak
// sandbox the server's socket is reachable only with the "pulseaudio" socket permission.
// Every wait for the server is bounded. start() and stop() may come from different threads;
// start() blocks while it talks to the server, so it belongs on a worker thread.
class AudioInputPulse final : public AudioInput {
public:
    AudioInputPulse();
    ~AudioInputPulse() override;

    std::optional<AudioFormat> inputFormat(QString* error) override;
    bool start(const AudioFormat& format, int framesPerBuffer, BufferHandler handler, QString* error) override;
    void stop() override;
    bool isRunning() const override;

private:
    class Capture;
    mutable std::mutex mutex_; // guards capture_
    std::unique_ptr<Capture> capture_;
};

} // namespace parlance
