#pragma once

#include "platform/Keyboard.h"
#include "platform/linux/XcbConnection.h"

#include <QTimer>

#include <deque>
#include <map>
#include <memory>

namespace parlance {

// Synthetic keys on X11. The paste chord goes through XTest as if typed on the keyboard; the
// second path sends it with XSendEvent straight to a window. Characters are typed layout-free:
// a keycode that the current keymap leaves empty is given the character's keysym, pressed,
// and given back a moment after the run of characters ends.
//
// Keycodes and keysyms: a key event carries a keycode; each client turns it into a keysym with
// its own copy of the keymap, which it refreshes when the server announces a mapping change.
// Those announcements reach a client in order with the key events, so a borrowed keycode stays
// mapped for the whole run (later characters only add mappings) and is emptied only after a
// delay, when the target has read the events.
class KeyboardXTest final : public Keyboard {
public:
    KeyboardXTest();
    ~KeyboardXTest() override;

    int eventTapCount() const override;
    bool pressPasteChord(int tap, bool terminalLike) override;
    void releasePasteChord(int tap, bool terminalLike) override;
    bool canSendToWindows() const override;
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override;
    bool typeCharacter(const QString& character) override;
    void finishTyping() override;
    bool isSecureInputEnabled() const override;

private:
    struct Keymap {
        xcb_keycode_t minKeycode = 0;
        xcb_keycode_t maxKeycode = 0;
        int keysymsPerKeycode = 0;
        std::vector<xcb_keysym_t> keysyms;
        std::vector<xcb_keycode_t> modifierKeycodes;
    };

    bool canFakeInput() const;
    void loadKeymap() const;
    std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) const;
    std::optional<xcb_keycode_t> borrowKeycode(xcb_keysym_t keysym);
    void mapKeycode(xcb_keycode_t keycode, xcb_keysym_t keysym);
    void giveBackKeycodes();
    void fakeKey(xcb_keycode_t keycode, bool press);
    void waitForServer() const;
    xcb_window_t windowForProcess(qint64 pid) const;
    qint64 windowPid(xcb_window_t window) const;

    std::unique_ptr<XcbConnection> x_;
    bool xtest_ = false;
    mutable Keymap keymap_;
    std::map<xcb_keysym_t, xcb_keycode_t> borrowed_;
    std::deque<xcb_keycode_t> borrowOrder_; // oldest first
    QTimer giveBackTimer_;
};

} // namespace parlance
