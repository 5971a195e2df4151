#pragma once

#include <QDeadlineTimer>
#include <QMutex>

#include <xcb/xproto.h>

#include <deque>

namespace parlance {

// The synthetic key events this process sends, so that whoever watches the keyboard can tell
// them from the user's: the paste chord's Ctrl must not count as the first tap of a double tap.
// Synthetic keys from other processes (tests, remote-desktop tools) are not listed and count
// as typed. Thread-safe: keys are sent on the insertion thread and watched on the GUI thread.
class OwnKeyPresses final {
public:
    // How long a sent key may take to come back as an event before it is forgotten.
    static constexpr int eventDelayLimitMs = 1000;

    // Called just before the key event is sent.
    void sending(xcb_keycode_t keycode, bool press);
    // True when an event of `keycode` going down (or up) is one this process sent; it is then
    // taken off the list, so each sent event is recognised once.
    bool takeOwn(xcb_keycode_t keycode, bool press);

private:
    struct Sent {
        xcb_keycode_t keycode;
        bool press;
        QDeadlineTimer forgottenAt;
    };

    void forgetExpired();

    QMutex mutex_;
    std::deque<Sent> sent_;
};

} // namespace parlance
