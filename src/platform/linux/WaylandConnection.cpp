#include "platform/linux/WaylandConnection.h"

#include "core/DebugLog.h"

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace parlance {

namespace {

void syncDone(void* data, wl_callback* callback, uint32_t)
{
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

constexpr wl_callback_listener syncListener = {syncDone};

// Sends what is queued and waits until the compositor has answered everything before, at most
// `timeout`, dispatching its events on this thread. For use before the connection's thread runs.
bool roundTrip(wl_display* display, std::chrono::milliseconds timeout)
{
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd descriptor{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || poll(&descriptor, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    return done;
}

} // namespace

std::shared_ptr<WaylandConnection> WaylandConnection::open()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        debugLog(QStringLiteral("Wayland: could not connect to the compositor (WAYLAND_DISPLAY=%1)")
                     .arg(qEnvironmentVariable("WAYLAND_DISPLAY")));
        return nullptr;
    }
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection(display));
    if (!connection->listGlobals()) {
        debugLog(QStringLiteral("Wayland: the compositor did not list its globals in time"));
        return nullptr;
    }
    connection->thread_ = std::thread([raw = connection.get()] { raw->loop(); });
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display)
    : display_(display)
    , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

WaylandConnection::~WaylandConnection()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    if (virtualKeyboardManager_)
        zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboardManager_);
    if (dataControlManager_)
        zwlr_data_control_manager_v1_destroy(dataControlManager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void WaylandConnection::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<WaylandConnection*>(data);
    const QString interfaceName = QString::fromLatin1(interface);
    // Version 1 of each is all Parlance uses.
    if (interfaceName == QLatin1String(wl_seat_interface.name) && !self->seat_)
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (interfaceName == QLatin1String(zwlr_data_control_manager_v1_interface.name))
        self->dataControlManager_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (interfaceName == QLatin1String(zwp_virtual_keyboard_manager_v1_interface.name))
        self->virtualKeyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void WaylandConnection::globalRemoved(void*, wl_registry*, uint32_t)
{
}

bool WaylandConnection::listGlobals()
{
    static constexpr wl_registry_listener listener = {&WaylandConnection::global, &WaylandConnection::globalRemoved};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    if (!roundTrip(display_, answerTimeout))
        return false;
    // A seat without a data-control manager or a virtual keyboard is of no use to Parlance.
    if (!seat_) {
        dataControlManager_ = nullptr;
        virtualKeyboardManager_ = nullptr;
    }
    return true;
}

void WaylandConnection::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake();
}

bool WaylandConnection::run(std::function<void()> job)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    post([job = std::move(job), done] {
        job();
        const std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    return done->changed.wait_for(lock, answerTimeout, [&] { return done->done; });
}

bool WaylandConnection::isAlive() const
{
    return wl_display_get_error(display_) == 0;
}

void WaylandConnection::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void WaylandConnection::loop()
{
    bool reported = false;
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            jobs.swap(jobs_);
        }
        for (const auto& job : jobs)
            job();

        const bool alive = isAlive();
        if (!alive && !reported) {
            reported = true;
            debugLog(QStringLiteral("Wayland: the compositor ended Parlance's connection (error %1)")
                         .arg(wl_display_get_error(display_)));
        }
        pollfd descriptors[2] = {{alive ? wl_display_get_fd(display_) : -1, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (alive) {
            while (wl_display_prepare_read(display_) != 0)
                wl_display_dispatch_pending(display_);
            wl_display_flush(display_);
        }
        poll(descriptors, 2, -1);
        if (alive) {
            if (descriptors[0].revents != 0)
                wl_display_read_events(display_);
            else
                wl_display_cancel_read(display_);
            wl_display_dispatch_pending(display_);
        }
        if (descriptors[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
    }
}

} // namespace parlance
