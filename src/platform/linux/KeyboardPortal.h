#pragma once

#include "platform/Keyboard.h"

#include <QDBusConnection>
#include <QThread>

#include <chrono>
#include <functional>

namespace parlance {

// Keys into native Wayland windows on GNOME and KDE through the desktop's RemoteDesktop portal
// (org.freedesktop.portal.RemoteDesktop): one session for the application's lifetime, asked for
// when keys are first needed, which the desktop may confirm with a dialog. A refused session is
// not asked for again in this run; a session the desktop closes is asked for again on the next
// need; after a failed set-up the next few seconds' steps do not ask again. The portal turns keysyms into keys of the active layout and drops the others, so text
// is typed only when every character is in that layout.
//
// The D-Bus conversation runs on a thread of this object's own; the calls wait for it, for as
// long as the user may take with the dialog.
class KeyboardPortal final : public Keyboard {
public:
    // The longest wait for the desktop's answer (its permission dialog included).
    static constexpr std::chrono::seconds answerTimeout{60};

    // `inActiveLayout` tells whether the active keyboard layout has a key for a keysym.
    KeyboardPortal(QDBusConnection bus, std::function<bool(uint32_t keysym)> inActiveLayout);
    ~KeyboardPortal() override;

    int eventTapCount() const override { return 1; }
    bool pressPasteChord(int tap, bool terminalLike) override;
    void releasePasteChord(int tap, bool terminalLike) override;
    bool canSendToWindows() const override { return false; }
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override;
    bool canType(const QString& text) const override;
    bool typeCharacter(const QString& character) override;
    bool typeLineBreak() override;
    void finishTyping() override {}
    bool isSecureInputEnabled() const override { return false; }

private:
    class Session;

    // Sends keysyms (pressed or released) through the session, asking for it first when there
    // is none; false when there is no session to send them through.
    bool sendKeysyms(const QList<std::pair<uint32_t, bool>>& keysyms);

    std::function<bool(uint32_t)> inActiveLayout_;
    QThread thread_;
    Session* session_; // lives on thread_, deleted when it ends
};

} // namespace parlance
