#include "platform/linux/InsertionRoutesAwaited.h"

#include "core/DebugLog.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace parlance {

InsertionRoutesLatch::InsertionRoutesLatch(std::chrono::milliseconds timeout)
    : timeout_(timeout)
{
}

void InsertionRoutesLatch::open()
{
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

bool InsertionRoutesLatch::await()
{
    std::unique_lock lock(mutex_);
    if (open_ || waitRanOut_ || QThread::currentThread() == QCoreApplication::instance()->thread())
        return open_;
    if (!opened_.wait_for(lock, timeout_, [this] { return open_; })) {
        waitRanOut_ = true;
        debugLog(QStringLiteral("Insertion routes: not known after %1 ms; the X11 CLIPBOARD selection and no keys "
                                "into native Wayland windows until they are")
                     .arg(timeout_.count()));
    }
    return open_;
}

ClipboardAwaited::ClipboardAwaited(std::shared_ptr<InsertionRoutesLatch> routesKnown,
                                   std::unique_ptr<Clipboard> untilKnown)
    : routesKnown_(std::move(routesKnown))
    , untilKnown_(std::move(untilKnown))
{
}

void ClipboardAwaited::use(std::unique_ptr<Clipboard> clipboard)
{
    const std::lock_guard lock(mutex_);
    known_ = std::move(clipboard);
}

Clipboard& ClipboardAwaited::current() const
{
    if (!routesKnown_->await())
        debugLog(QStringLiteral("Clipboard: the session's routes are not known yet; the X11 CLIPBOARD selection"));
    const std::lock_guard lock(mutex_);
    return known_ ? *known_ : *untilKnown_;
}

QString ClipboardAwaited::text() const
{
    return current().text();
}

void ClipboardAwaited::setText(const QString& text)
{
    current().setText(text);
}

KeyboardAwaited::KeyboardAwaited(std::shared_ptr<InsertionRoutesLatch> routesKnown)
    : routesKnown_(std::move(routesKnown))
{
}

void KeyboardAwaited::use(std::unique_ptr<Keyboard> keyboard, KeyRoute route)
{
    const std::lock_guard lock(mutex_);
    known_ = std::move(keyboard);
    route_ = known_ ? route : KeyRoute::none;
}

KeyRoute KeyboardAwaited::route() const
{
    const std::lock_guard lock(mutex_);
    return route_;
}

Keyboard* KeyboardAwaited::current() const
{
    const bool known = routesKnown_->await();
    const std::lock_guard lock(mutex_);
    if (!known_)
        debugLog(known ? QStringLiteral("Keyboard: the window in front is a native Wayland window and no key route of "
                                        "this desktop reaches it (XTest would not arrive)")
                       : QStringLiteral("Keyboard: the window in front is a native Wayland window and the desktop's "
                                        "key routes are not known yet"));
    return known_.get();
}

template <typename Step>
auto KeyboardAwaited::withKeyboard(Step step, decltype(step(std::declval<Keyboard&>())) withoutOne) const
{
    Keyboard* keyboard = current();
    return keyboard ? step(*keyboard) : withoutOne;
}

int KeyboardAwaited::eventTapCount() const
{
    return withKeyboard([](Keyboard& keyboard) { return keyboard.eventTapCount(); }, 0);
}

bool KeyboardAwaited::pressPasteChord(int tap, bool terminalLike)
{
    return withKeyboard([&](Keyboard& keyboard) { return keyboard.pressPasteChord(tap, terminalLike); }, false);
}

void KeyboardAwaited::releasePasteChord(int tap, bool terminalLike)
{
    if (Keyboard* keyboard = current())
        keyboard->releasePasteChord(tap, terminalLike);
}

bool KeyboardAwaited::canSendToWindows() const
{
    return withKeyboard([](Keyboard& keyboard) { return keyboard.canSendToWindows(); }, false);
}

bool KeyboardAwaited::sendPasteChord(qint64 pid, bool terminalLike, QString* error)
{
    if (Keyboard* keyboard = current())
        return keyboard->sendPasteChord(pid, terminalLike, error);
    if (error)
        *error = QStringLiteral("the window in front is a native Wayland window");
    return false;
}

bool KeyboardAwaited::canType(const QString& text) const
{
    return withKeyboard([&](Keyboard& keyboard) { return keyboard.canType(text); }, false);
}

bool KeyboardAwaited::typeCharacter(const QString& character)
{
    return withKeyboard([&](Keyboard& keyboard) { return keyboard.typeCharacter(character); }, false);
}

bool KeyboardAwaited::typeLineBreak()
{
    return withKeyboard([](Keyboard& keyboard) { return keyboard.typeLineBreak(); }, false);
}

void KeyboardAwaited::finishTyping()
{
    if (Keyboard* keyboard = current())
        keyboard->finishTyping();
}

bool KeyboardAwaited::isSecureInputEnabled() const
{
    return withKeyboard([](Keyboard& keyboard) { return keyboard.isSecureInputEnabled(); }, false);
}

} // namespace parlance
