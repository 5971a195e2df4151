#pragma once

#include "platform/Keyboard.h"
#include "platform/linux/OwnKeyPresses.h"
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
// mapped for the whole run (later characters only add mappings) and is given back only after
// a delay, when the target has read the events. The announcements reach this connection too:
// they are read before each use, the keymap is reloaded after a change, and a keycode that
// another client has mapped meanwhile is no longer ours to give back.
//
// One thread at a time (the insertion thread); the give-back timer lives on the first thread
// that types.
class KeyboardXTest final : public Keyboard {
public:
    // `ownKeys`: where the keys sent are listed, so that the trigger does not take them for the user's.
    explicit KeyboardXTest(std::shared_ptr<OwnKeyPresses> ownKeys = nullptr);
    ~KeyboardXTest() override;

    int eventTapCount() const override;
    bool pressPasteChord(int tap, bool terminalLike) override;
    void releasePasteChord(int tap, bool terminalLike) override;
    bool canSendToWindows() const override;
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override;
    bool canType(const QString&) const override { return true; } // borrowed keycodes type anything
    bool typeCharacter(const QString& character) override;
    bool typeLineBreak() override;
    void finishTyping() override;
    bool isSecureInputEnabled() const override;

    // Whether the server's keymap (in a Wayland session XWayland's copy of the active layout)
    // has a key that gives `keysym`, unshifted or with Shift.
    bool keymapHas(uint32_t keysym);

private:
    struct Keymap {
        xcb_keycode_t minKeycode = 0;
        xcb_keycode_t maxKeycode = 0;
        int keysymsPerKeycode = 0;
        std::vector<xcb_keysym_t> keysyms;
        std::vector<xcb_keycode_t> modifierKeycodes;
    };

    bool canFakeInput() const;
    void readEvents() const;
    // The keymap as the server has it now; borrowed keycodes that changed hands are forgotten.
    void refreshKeymap();
    void loadKeymap() const;
    std::optional<xcb_keycode_t> keycodeFor(xcb_keysym_t keysym) const;
    // A key of the keymap's first group that gives `keysym` unshifted or with Shift.
    struct KeymapKey {
        xcb_keycode_t keycode = 0;
        bool shifted = false;
    };
    std::optional<KeymapKey> keymapKeyFor(xcb_keysym_t keysym) const;
    // Whether a modifier that changes what a key types (Shift, Caps Lock, Ctrl, Alt, Super,
    // AltGr) is in effect now.
    bool typingModifiersActive() const;
    std::optional<xcb_keycode_t> borrowKeycode(xcb_keysym_t keysym);
    void mapKeycode(xcb_keycode_t keycode, const std::vector<xcb_keysym_t>& columns);
    void giveBackKeycodes();
    void scheduleGiveBack();
    void cancelGiveBack();
    std::vector<xcb_keysym_t> keysymsOf(xcb_keycode_t keycode) const;
    void fakeKey(xcb_keycode_t keycode, bool press);
    void waitForServer() const;
    xcb_window_t windowForProcess(qint64 pid) const;
    qint64 windowPid(xcb_window_t window) const;

    std::unique_ptr<XcbConnection> x_;
    std::shared_ptr<OwnKeyPresses> ownKeys_;
    bool xtest_ = false;
    mutable Keymap keymap_;
    mutable bool keymapChanged_ = false;
    std::map<xcb_keysym_t, xcb_keycode_t> borrowed_;
    std::deque<xcb_keycode_t> borrowOrder_; // oldest first
    std::map<xcb_keycode_t, std::vector<xcb_keysym_t>> previousMapping_;
    std::unique_ptr<QTimer> giveBackTimer_;
};

} // namespace parlance
