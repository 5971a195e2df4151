#pragma once

#include "platform/InsertionRoutes.h"
#include "platform/Keyboard.h"

#include <functional>
#include <memory>

namespace parlance {

// The keys of a Wayland session: XTest for X11 windows (XWayland's), the native route (a
// virtual keyboard or the RemoteDesktop portal) for native windows, asked afresh for each
// step. XTest never goes to a native window, where it would not arrive; without a native route
// such a target gets no keys, and the text stays on the clipboard.
class KeyboardRouted final : public Keyboard {
public:
    // `native` may be null, else it sends through the route `nativeRoute` tells (known some time
    // after the start); `targetKind` tells where the window in front lives now.
    KeyboardRouted(std::unique_ptr<Keyboard> x11, std::unique_ptr<Keyboard> native,
                   std::function<KeyRoute()> nativeRoute, std::function<TargetKind()> targetKind);

    int eventTapCount() const override;
    bool pressPasteChord(int tap, bool terminalLike) override;
    void releasePasteChord(int tap, bool terminalLike) override;
    bool canSendToWindows() const override;
    bool sendPasteChord(qint64 pid, bool terminalLike, QString* error) override;
    bool canType(const QString& text) const override;
    bool typeCharacter(const QString& character) override;
    bool typeLineBreak() override;
    void finishTyping() override;
    bool isSecureInputEnabled() const override;

private:
    // The keyboard that reaches the window in front; null when none does.
    Keyboard* current() const;

    std::unique_ptr<Keyboard> x11_;
    std::unique_ptr<Keyboard> native_;
    std::function<KeyRoute()> nativeRoute_;
    std::function<TargetKind()> targetKind_;
    // The keyboard of the chord pressed or of the run of characters being typed.
    Keyboard* pressed_ = nullptr;
    Keyboard* typing_ = nullptr;
};

} // namespace parlance
