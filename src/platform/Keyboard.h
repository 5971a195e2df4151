#pragma once

#include <QString>

namespace parlance {

struct AppRef;

// Synthetic keyboard input into whatever window has the focus.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // The paste chord; terminal-like targets get the terminal's own chord.
    virtual bool postPasteChord(bool terminalLike) = 0;
    // The paste chord sent straight to the target's focused window (the second path).
    virtual bool scriptedPaste(const AppRef& target, bool terminalLike) = 0;
    // Types the characters independent of the keyboard layout.
    virtual bool typeText(const QString& text) = 0;
    // Another client holds the keyboard, so synthetic keys would not arrive.
    virtual bool isSecureInputEnabled() const = 0;
};

} // namespace parlance
