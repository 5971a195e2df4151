#include "platform/linux/KeyboardRouted.h"

#include "core/DebugLog.h"

namespace parlance {

KeyboardRouted::KeyboardRouted(std::unique_ptr<Keyboard> x11, std::unique_ptr<Keyboard> native,
                               std::function<KeyRoute()> nativeRoute, std::function<TargetKind()> targetKind)
    : x11_(std::move(x11))
    , native_(std::move(native))
    , nativeRoute_(std::move(nativeRoute))
    , targetKind_(std::move(targetKind))
{
}

Keyboard* KeyboardRouted::current() const
{
    if (targetKind_() == TargetKind::x11Window)
        return x11_.get();
    if (!native_)
        debugLog(QStringLiteral("Keyboard: the window in front is a native Wayland window and no key route of this "
                                "desktop reaches it (XTest would not arrive)"));
    return native_.get();
}

int KeyboardRouted::eventTapCount() const
{
    const Keyboard* keyboard = current();
    return keyboard ? keyboard->eventTapCount() : 0;
}

bool KeyboardRouted::pressPasteChord(int tap, bool terminalLike)
{
    pressed_ = current();
    if (!pressed_ || !pressed_->pressPasteChord(tap, terminalLike))
        return false;
    if (pressed_ == native_.get()) {
        const QString chord = terminalLike ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Ctrl+V");
        debugLog(QStringLiteral("Keyboard: paste chord %1 through the %2 into the native window in front")
                     .arg(chord, routeName(nativeRoute_())));
    }
    return true;
}

void KeyboardRouted::releasePasteChord(int tap, bool terminalLike)
{
    // The keys go up where they went down, wherever the focus is now.
    if (pressed_)
        pressed_->releasePasteChord(tap, terminalLike);
    pressed_ = nullptr;
}

bool KeyboardRouted::canSendToWindows() const
{
    const Keyboard* keyboard = current();
    return keyboard && keyboard->canSendToWindows();
}

bool KeyboardRouted::sendPasteChord(qint64 pid, bool terminalLike, QString* error)
{
    Keyboard* keyboard = current();
    if (keyboard)
        return keyboard->sendPasteChord(pid, terminalLike, error);
    if (error)
        *error = QStringLiteral("the window in front is a native Wayland window");
    return false;
}

bool KeyboardRouted::canType(const QString& text) const
{
    const Keyboard* keyboard = current();
    return keyboard && keyboard->canType(text);
}

bool KeyboardRouted::typeCharacter(const QString& character)
{
    if (!typing_)
        typing_ = current();
    return typing_ && typing_->typeCharacter(character);
}

bool KeyboardRouted::typeLineBreak()
{
    if (!typing_)
        typing_ = current();
    return typing_ && typing_->typeLineBreak();
}

void KeyboardRouted::finishTyping()
{
    if (typing_)
        typing_->finishTyping();
    typing_ = nullptr;
}

bool KeyboardRouted::isSecureInputEnabled() const
{
    return x11_->isSecureInputEnabled();
}

} // namespace parlance
