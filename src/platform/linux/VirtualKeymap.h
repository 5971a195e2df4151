#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <vector>

namespace parlance {

// The keymap of Parlance's virtual keyboard on Wayland. The keys of the paste chord and of the
// line break sit at their usual places; every other character gets a key of its own when it is
// first typed, keeps it while it is used, and the key used longest ago is given to a new
// character once all are taken. Key codes are evdev codes (the keymap's codes minus 8); code 0
// is never used, since some applications drop its events.
class VirtualKeymap final {
public:
    static constexpr uint32_t controlKey = 29; // KEY_LEFTCTRL
    static constexpr uint32_t shiftKey = 42;   // KEY_LEFTSHIFT
    static constexpr uint32_t returnKey = 28;  // KEY_ENTER
    static constexpr uint32_t vKey = 47;       // KEY_V
    // The modifier masks of the keymap's real modifiers.
    static constexpr uint32_t shiftMask = 1u << 0;
    static constexpr uint32_t controlMask = 1u << 2;
    // Keymap codes end at 255 for X11 clients through XWayland.
    static constexpr uint32_t highestKey = 255 - 8;

    struct Key {
        uint32_t code = 0;
        bool keymapChanged = false; // the keymap must be sent again before this key
    };

    VirtualKeymap();

    // The key that types `keysym` without modifiers.
    Key keyFor(uint32_t keysym);
    // How many characters can hold a key at once.
    static int characterCapacity();

    // The keymap in the XKB text format, ending in a NUL byte as the protocol asks.
    QByteArray text() const;

private:
    struct Assignment {
        uint32_t code = 0;
        uint64_t lastUse = 0;
    };

    std::vector<uint32_t> freeCodes_; // the next one last
    std::map<uint32_t, Assignment> assigned_; // by keysym
    uint64_t uses_ = 0;
};

} // namespace parlance
