#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace parlance {

// A connection of Parlance's own to the Wayland compositor, apart from Qt's platform (which is
// xcb through XWayland), with a thread of its own that reads the compositor's events and runs
// the jobs posted to it. Every protocol object made on this connection is used on that thread
// only; the objects below are null where the compositor does not offer them.
class WaylandConnection final {
public:
    // How long the compositor may take to list its globals or to run one job.
    static constexpr std::chrono::milliseconds answerTimeout{2000};

    // Connects to the compositor of WAYLAND_DISPLAY; nothing when there is none or it does not
    // answer.
    static std::shared_ptr<WaylandConnection> open();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool offersDataControl() const { return dataControlManager_ != nullptr; }
    bool offersVirtualKeyboard() const { return virtualKeyboardManager_ != nullptr; }

    // Runs `job` on the connection's thread after the jobs posted before it.
    void post(std::function<void()> job);
    // Runs `job` there and waits for it; false when it did not run within `answerTimeout`
    // (it may still run later) or the connection has ended.
    bool run(std::function<void()> job);
    // False once the compositor closed the connection or refused a request.
    bool isAlive() const;

    // For the jobs, on the connection's thread.
    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControlManager_; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const { return virtualKeyboardManager_; }

private:
    explicit WaylandConnection(wl_display* display);
    bool listGlobals();
    void loop();
    void wake();

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemoved(void* data, wl_registry* registry, uint32_t name);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* dataControlManager_ = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager_ = nullptr;

    int wakeFd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace parlance
