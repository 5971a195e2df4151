#pragma once

#include "platform/HotKeys.h"
#include "platform/linux/OwnKeyPresses.h"
#include "platform/linux/XcbConnection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <set>

namespace parlance {

// The trigger modifier and Escape on X11, through a connection of its own.
//
// Modifier keys are watched with XInput2 raw key events selected on the root window: they
// reach this client whichever window has the focus, without taking the keys from anyone. Raw
// events carry keycodes; which keycodes are modifiers (and which of them are Control) comes
// from the server's modifier map, read again when the server announces a mapping change. The
// selection covers the master keyboard only, so a key press arrives once, not once more for the
// physical (slave) device that produced it.
//
// Escape is taken with a passive grab on the root window, for each combination of the lock
// modifiers (Caps Lock, Num Lock) that would otherwise make the grab miss, and only while asked.
// Events are read when the connection's socket becomes readable; nothing waits for them.
class HotKeysX11 final : public HotKeys {
    Q_OBJECT
public:
    // `ownKeys`: the keys this process sends itself, which are not the user's taps.
    explicit HotKeysX11(std::shared_ptr<OwnKeyPresses> ownKeys = nullptr, QObject* parent = nullptr);
    ~HotKeysX11() override;

    bool start() override;
    void stop() override;
    // -1 without a connection to the X server or without an Escape key in the keymap.
    int setEscapeGrabbed(bool grabbed) override;

private:
    struct KeyRoles {
        std::set<xcb_keycode_t> modifiers; // every key in the modifier map
        std::set<xcb_keycode_t> triggers;  // the keys that set Control
        xcb_keycode_t escape = 0;
        uint16_t numLockMask = 0;
    };

    void readEvents();
    void readEventsLater();
    void rawKey(xcb_keycode_t keycode, bool pressed);
    void mappingChanged();
    KeyRoles loadKeyRoles() const;
    int grabEscape();
    void ungrabEscape();
    std::vector<uint16_t> lockCombinations() const;

    std::unique_ptr<XcbConnection> x_;
    std::shared_ptr<OwnKeyPresses> ownKeys_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer mappingTimer_;
    uint8_t xinputOpcode_ = 0;
    bool started_ = false;
    bool eventReadScheduled_ = false;
    KeyRoles keys_;
    std::set<xcb_keycode_t> heldModifiers_;
    // The keycode and lock masks of the grab in place, so that it is let go as it was taken.
    xcb_keycode_t grabbedEscape_ = 0;
    std::vector<uint16_t> grabbedCombinations_;
};

} // namespace parlance
