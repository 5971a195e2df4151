#pragma once

#include <QString>

namespace parlance {

// Synthetic keyboard input into other applications.
class Keyboard {
public:
    virtual ~Keyboard() = default;

    // How many routes synthetic keys can take into the display server; routes are numbered
    // from 0, the lowest.
    virtual int eventTapCount() const = 0;
    // Presses the keys of the paste chord through route `tap`: Ctrl+V, or Ctrl+Shift+V for
    // terminal-like targets. False when the key events cannot be made; nothing was sent then.
    virtual bool pressPasteChord(int tap, bool terminalLike) = 0;
    virtual void releasePasteChord(int tap, bool terminalLike) = 0;

    // The second path: key events sent straight to a window instead of through the input
    // devices. False when such events cannot be made at all.
    virtual bool canSendToWindows() const = 0;
    // Sends the paste chord to the focused window of the application with process `pid`
    // (to the window that has the input focus when `pid` is 0). False with `error` set when
    // no window takes it.
    virtual bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) = 0;

    // Whether every character of `text` can be typed; when not, nothing of it should be.
    virtual bool canType(const QString& text) const = 0;
    // Types one character, given as its UTF-16 units (one or two), independent of the
    // keyboard layout. False when the key events cannot be made.
    virtual bool typeCharacter(const QString& character) = 0;
    // Types a line break that neither submits nor runs anything: Shift+Return.
    virtual bool typeLineBreak() = 0;
    // Ends a run of typed characters; whatever was borrowed for them is given back.
    virtual void finishTyping() = 0;

    // Another client holds the keyboard, so synthetic keys would not reach the target.
    virtual bool isSecureInputEnabled() const = 0;
};

} // namespace parlance
