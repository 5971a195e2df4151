#include "platform/linux/AudioInputPulse.h"

#include "core/DebugLog.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace parlance {
namespace {

constexpr pa_usec_t fragmentDuration = 20 * PA_USEC_PER_MSEC;

// No step of setting up a capture waits longer than this for the audio server.
constexpr pa_usec_t serverTimeout = 3 * PA_USEC_PER_SEC;

// Waits, with the loop locked, until `finished` holds or the server has not answered within
// `serverTimeout`; true when it holds. Whatever `finished` looks at signals the loop when it
// changes.
bool waitBounded(pa_threaded_mainloop* mainloop, const std::function<bool()>& finished)
{
    struct Alarm {
        pa_threaded_mainloop* mainloop;
        bool rang = false;
    } alarm{mainloop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
    timeval deadline{};
    pa_timeval_add(pa_gettimeofday(&deadline), serverTimeout);
    pa_time_event* timer = api->time_new(
        api, &deadline,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
            auto* alarm = static_cast<Alarm*>(userdata);
            alarm->rang = true;
            pa_threaded_mainloop_signal(alarm->mainloop, 0);
        },
        &alarm);
    while (!finished() && !alarm.rang)
        pa_threaded_mainloop_wait(mainloop);
    api->time_free(timer);
    return finished();
}

// Waits, with the loop locked, until a context or stream is ready; false when it failed or the
// server did not answer in time. Its state callback signals the loop at every change.
template <typename State, typename ReadState>
bool waitUntilReady(pa_threaded_mainloop* mainloop, ReadState readState, State ready, int (*isGood)(State))
{
    return waitBounded(mainloop, [&] { return readState() == ready || !isGood(readState()); })
           && readState() == ready;
}

class LoopLock final {
public:
    explicit LoopLock(pa_threaded_mainloop* mainloop)
        : mainloop_(mainloop)
    {
        pa_threaded_mainloop_lock(mainloop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

// A context connected to the server, with its own main-loop thread.
class PulseConnection final {
public:
    static std::unique_ptr<PulseConnection> open(QString* error)
    {
        std::unique_ptr<PulseConnection> connection(new PulseConnection);
        if (!connection->connect(error))
            return nullptr;
        return connection;
    }

    ~PulseConnection()
    {
        pa_threaded_mainloop_stop(mainloop_);
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(mainloop_);
    }

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }
    // The server's last error; with none, a wait ran out of time.
    QString lastError() const
    {
        if (pa_context_errno(context_) == PA_OK)
            return QStringLiteral("The audio server did not answer in time");
        return QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
    }

    // Waits, with the loop locked, until `operation` has completed, the connection failed or
    // the server did not answer in time.
    bool finish(pa_operation* operation) const
    {
        if (!operation)
            return false;
        waitBounded(mainloop_, [&] {
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING
                   || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
        });
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    void signal() const { pa_threaded_mainloop_signal(mainloop_, 0); }

private:
    PulseConnection()
        : mainloop_(pa_threaded_mainloop_new())
    {
    }

    bool connect(QString* error)
    {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Parlance");
        if (!context_) {
            *error = QStringLiteral("Cannot create an audio server connection");
            return false;
        }
        pa_context_set_state_callback(
            context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
        // Never spawn a server of our own: without one there is no microphone to record.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || pa_threaded_mainloop_start(mainloop_) < 0) {
            *error = lastError();
            return false;
        }
        LoopLock lock(mainloop_);
        if (!waitUntilReady(mainloop_, [this] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
                            &PA_CONTEXT_IS_GOOD)) {
            *error = lastError();
            return false;
        }
        return true;
    }

    pa_threaded_mainloop* mainloop_;
    pa_context* context_ = nullptr;
};

struct DefaultSourceQuery {
    const PulseConnection* connection = nullptr;
    QByteArray sourceName;
    std::optional<pa_sample_spec> sampleSpec;
};

std::optional<AudioFormat> readDefaultSourceFormat(const PulseConnection& connection, QString* error)
{
    DefaultSourceQuery query{&connection, {}, {}};
    LoopLock lock(connection.mainloop());
    const bool answered = connection.finish(pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* query = static_cast<DefaultSourceQuery*>(userdata);
            if (info && info->default_source_name)
                query->sourceName = info->default_source_name;
            query->connection->signal();
        },
        &query));
    if (!answered) {
        *error = connection.lastError();
        return std::nullopt;
    }
    if (query.sourceName.isEmpty()) {
        *error = QStringLiteral("The audio server has no default input");
        return std::nullopt;
    }
    const bool described = connection.finish(pa_context_get_source_info_by_name(
        connection.context(), query.sourceName.constData(),
        [](pa_context*, const pa_source_info* info, int, void* userdata) {
            auto* query = static_cast<DefaultSourceQuery*>(userdata);
            if (info)
                query->sampleSpec = info->sample_spec;
            query->connection->signal();
        },
        &query));
    if (!described || !query.sampleSpec) {
        *error = QStringLiteral("Cannot read the format of the audio input %1: %2")
                     .arg(QString::fromUtf8(query.sourceName), connection.lastError());
        return std::nullopt;
    }
    return AudioFormat{double(query.sampleSpec->rate), int(query.sampleSpec->channels)};
}

} // namespace

// One recording stream. Its read callback runs on the main-loop thread (the capture thread)
// and cuts what the server sends into buffers of the requested size.
class AudioInputPulse::Capture final {
public:
    Capture(std::unique_ptr<PulseConnection> connection, const AudioFormat& format, int framesPerBuffer,
            BufferHandler handler)
        : connection_(std::move(connection))
        , format_(format)
        , framesPerBuffer_(framesPerBuffer)
        , handler_(std::move(handler))
        , pending_(std::size_t(framesPerBuffer) * std::size_t(format.channelCount))
    {
    }

    ~Capture()
    {
        {
            LoopLock lock(connection_->mainloop());
            if (stream_) {
                readAvailable();
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
        }
        deliverPending();
    }

    bool connect(QString* error)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(qRound(format_.sampleRate)),
                                  uint8_t(format_.channelCount)};
        if (format_.channelCount <= 0 || format_.channelCount > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)
            || framesPerBuffer_ <= 0) {
            *error = QStringLiteral("Unsupported audio format: %1 Hz, %2 channels")
                         .arg(format_.sampleRate)
                         .arg(format_.channelCount);
            return false;
        }
        frameBytes_ = pa_frame_size(&spec);

        LoopLock lock(connection_->mainloop());
        stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, nullptr);
        if (!stream_) {
            *error = connection_->lastError();
            return false;
        }
        pa_stream_set_state_callback(stream_, &Capture::onStateChanged, this);
        pa_stream_set_read_callback(stream_, &Capture::onReadable, this);
        // Small fragments keep the audio in flight short, so a stop loses almost nothing.
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        attributes.fragsize = uint32_t(pa_usec_to_bytes(fragmentDuration, &spec));
        if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            *error = connection_->lastError();
            return false;
        }
        if (!waitUntilReady(connection_->mainloop(), [this] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
                            &PA_STREAM_IS_GOOD)) {
            *error = connection_->lastError();
            return false;
        }
        return true;
    }

private:
    static void onStateChanged(pa_stream* stream, void* self)
    {
        auto* capture = static_cast<Capture*>(self);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && capture->wasReady_)
            debugLog(QStringLiteral("Audio capture ended: ") + capture->connection_->lastError());
        capture->wasReady_ = capture->wasReady_ || pa_stream_get_state(stream) == PA_STREAM_READY;
        capture->connection_->signal();
    }

    static void onReadable(pa_stream*, size_t, void* self) { static_cast<Capture*>(self)->readAvailable(); }

    // Runs with the loop locked.
    void readAvailable()
    {
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
                return;
            const int frames = int(bytes / frameBytes_);
            if (data) {
                append(static_cast<const char*>(data), frames);
            } else {
                deliverPending();
                handler_(AudioBuffer{nullptr, frames, format_});
            }
            pa_stream_drop(stream_);
        }
    }

    void append(const char* data, int frames)
    {
        while (frames > 0) {
            const int taken = std::min(frames, framesPerBuffer_ - pendingFrames_);
            std::memcpy(pending_.data() + std::size_t(pendingFrames_) * std::size_t(format_.channelCount), data,
                        std::size_t(taken) * frameBytes_);
            pendingFrames_ += taken;
            data += std::size_t(taken) * frameBytes_;
            frames -= taken;
            if (pendingFrames_ == framesPerBuffer_)
                deliverPending();
        }
    }

    void deliverPending()
    {
        if (pendingFrames_ == 0)
            return;
        handler_(AudioBuffer{pending_.data(), pendingFrames_, format_});
        pendingFrames_ = 0;
    }

    std::unique_ptr<PulseConnection> connection_;
    AudioFormat format_;
    int framesPerBuffer_;
    BufferHandler handler_;
    pa_stream* stream_ = nullptr;
    std::size_t frameBytes_ = 0;
    std::vector<float> pending_;
    int pendingFrames_ = 0;
    bool wasReady_ = false;
};

AudioInputPulse::AudioInputPulse() = default;

AudioInputPulse::~AudioInputPulse()
{
    stop();
}

std::optional<AudioFormat> AudioInputPulse::inputFormat(QString* error)
{
    const auto connection = PulseConnection::open(error);
    if (!connection)
        return std::nullopt;
    return readDefaultSourceFormat(*connection, error);
}

bool AudioInputPulse::start(const AudioFormat& format, int framesPerBuffer, BufferHandler handler, QString* error)
{
    stop();
    auto connection = PulseConnection::open(error);
    if (!connection)
        return false;
    auto capture = std::make_unique<Capture>(std::move(connection), format, framesPerBuffer, std::move(handler));
    if (!capture->connect(error))
        return false;
    const std::lock_guard lock(mutex_);
    capture_ = std::move(capture);
    return true;
}

void AudioInputPulse::stop()
{
    std::unique_ptr<Capture> ending;
    {
        const std::lock_guard lock(mutex_);
        ending = std::move(capture_);
    }
    // Delivers the last buffer outside the lock: the handler may ask whether capture runs.
    ending.reset();
}

bool AudioInputPulse::isRunning() const
{
    const std::lock_guard lock(mutex_);
    return capture_ != nullptr;
}

} // namespace parlance
