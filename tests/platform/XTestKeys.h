#pragma once

#include "TextFieldsProgram.h"

#include "platform/linux/XcbConnection.h"

#include <map>
#include <memory>
#include <set>

namespace parlance {
class DesktopX11;
}

namespace parlance::testing {

namespace keysyms {
constexpr xcb_keysym_t controlLeft = 0xffe3;
constexpr xcb_keysym_t controlRight = 0xffe4;
constexpr xcb_keysym_t shiftLeft = 0xffe1;
constexpr xcb_keysym_t capsLock = 0xffe5;
constexpr xcb_keysym_t numLock = 0xff7f;
constexpr xcb_keysym_t escape = 0xff1b;
constexpr xcb_keysym_t f5 = 0xffc2;
constexpr xcb_keysym_t returnKey = 0xff0d;
constexpr xcb_keysym_t c = 0x0063;
constexpr xcb_keysym_t v = 0x0076;
} // namespace keysyms

// Presses keys of the X server's XTest keyboard from a connection of its own, as someone at
// the keyboard would; keys still down are released at the end, and Caps Lock and Num Lock are
// left as they were found, whatever the test's outcome.
class XTestKeys final {
public:
    XTestKeys();
    ~XTestKeys();

    bool isValid() const;
    xcb_connection_t* connection() const { return x_.get(); }
    xcb_window_t root() const { return x_.root(); }
    // The key that gives `keysym` unshifted; 0 when the keymap has none.
    xcb_keycode_t keycode(xcb_keysym_t keysym) const;

    // Each returns once the server has taken the event in.
    void press(xcb_keysym_t keysym);
    void release(xcb_keysym_t keysym);
    void tap(xcb_keysym_t keysym);
    void pressKeycode(xcb_keycode_t keycode);
    void releaseKeycode(xcb_keycode_t keycode);
    // Whether the lock of `keysym` (Caps Lock, Num Lock) is on, as the server's modifier state says.
    bool isLocked(xcb_keysym_t keysym) const;

private:
    void fake(xcb_keycode_t keycode, bool press);

    XcbConnection x_;
    bool xtest_ = false;
    std::set<xcb_keycode_t> down_;
    // The lock keys pressed so far, each with whether its lock was on before the first press.
    std::map<xcb_keysym_t, bool> locksFound_;
};

// Starts a text-field program (the Qt one unless `options` say otherwise) and waits until its
// window is in front with the single-line field focused; empty (with a test failure added) when
// that does not happen.
std::unique_ptr<TextFieldsProgram> startFocusedTextField(DesktopX11& desktop, TextFieldsProgram::Options options = {});

// Whether Parlance's recording panel shows: a viewable 280 × 56 top-level window, as the X
// server reports it (the panel is another process's window in the tests that run the real
// application).
bool recordingPanelShown();

// Whether a client of the test desktop's audio server records: in the tests that run the real
// application, Parlance is the only one that does.
bool audioServerRecording();

} // namespace parlance::testing
