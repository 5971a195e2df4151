#pragma once

#include "platform/Keyboard.h"
#include "platform/linux/VirtualKeymap.h"

#include <chrono>
#include <memory>

struct zwp_virtual_keyboard_v1;

namespace parlance {

class WaylandConnection;

// Keys into native Wayland windows through one zwp_virtual_keyboard_v1 keyboard (wlroots
// compositors), made at start-up and kept for the application's lifetime: a compositor may
// drop the first keys of a new keyboard. Its keymap is Parlance's own (VirtualKeymap), so any
// character can be typed whatever the user's layout. The keys are sent from the connection's
// thread; the calls wait until they are sent.
class KeyboardVirtual final : public Keyboard {
public:
    // `wayland` offers virtual keyboards.
    explicit KeyboardVirtual(std::shared_ptr<WaylandConnection> wayland);
    ~KeyboardVirtual() override;

    int eventTapCount() const override { return 1; }
    bool pressPasteChord(int tap, bool terminalLike) override;
    void releasePasteChord(int tap, bool terminalLike) override;
    // Keys go to the focused surface; there is no sending to a chosen window.
    bool canSendToWindows() const override { return false; }
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override;
    bool canType(const QString&) const override { return true; } // the keymap is Parlance's own
    bool typeCharacter(const QString& character) override;
    bool typeLineBreak() override;
    void finishTyping() override {}
    bool isSecureInputEnabled() const override { return false; }

private:
    // Runs `keys` on the connection's thread once the keyboard is ready; false when the keys
    // could not be sent.
    bool send(const std::function<void()>& keys);
    void key(uint32_t code, bool pressed);
    void uploadKeymap();

    std::shared_ptr<WaylandConnection> wayland_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr; // on the connection's thread only
    VirtualKeymap keymap_;                         // on the connection's thread only
    std::chrono::steady_clock::time_point created_;
};

} // namespace parlance
