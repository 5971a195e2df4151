#pragma once

#include "platform/Clipboard.h"
#include "platform/InsertionRoutes.h"
#include "platform/Keyboard.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace parlance {

// The moment the insertion routes of a Wayland session are known: they are asked of the
// compositor and the session bus on a thread of their own while Parlance starts, and handed to
// the GUI thread, which opens this.
class InsertionRoutesLatch final {
public:
    // Longer than the questions' own bounds (the compositor's globals, then the portal: 2 s each).
    static constexpr std::chrono::milliseconds defaultTimeout{6000};

    explicit InsertionRoutesLatch(std::chrono::milliseconds timeout = defaultTimeout);

    void open();
    // Whether the routes are known. Off the GUI thread this waits for them up to the time-out,
    // once: after a wait ran out, what is known is used without waiting. Never waits on the GUI
    // thread, which hands the routes over.
    bool await();

private:
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool waitRanOut_ = false;
};

// The clipboard of the route the session turns out to have; until it is known, `untilKnown`
// (the X11 CLIPBOARD selection, which every session has). Off the GUI thread each use waits for
// the routes first, so an insertion right after the start puts the text where native
// applications can paste it.
class ClipboardAwaited final : public Clipboard {
public:
    ClipboardAwaited(std::shared_ptr<InsertionRoutesLatch> routesKnown, std::unique_ptr<Clipboard> untilKnown);

    // On the GUI thread, before the latch opens; null keeps `untilKnown`.
    void use(std::unique_ptr<Clipboard> clipboard);

    QString text() const override;
    void setText(const QString& text) override;

private:
    Clipboard& current() const;

    std::shared_ptr<InsertionRoutesLatch> routesKnown_;
    std::unique_ptr<Clipboard> untilKnown_;
    mutable std::mutex mutex_;
    std::unique_ptr<Clipboard> known_;
};

// The keys into native Wayland windows of the route the session turns out to have; none until
// it is known or where the session has none. Used on the insertion thread, where each step
// waits for the routes first.
class KeyboardAwaited final : public Keyboard {
public:
    explicit KeyboardAwaited(std::shared_ptr<InsertionRoutesLatch> routesKnown);

    // On the GUI thread, before the latch opens: the keyboard of `route`, null when no key route
    // reaches native windows.
    void use(std::unique_ptr<Keyboard> keyboard, KeyRoute route);
    // The route of the keyboard in use; none until it is known.
    KeyRoute route() const;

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
    // The route's keyboard once known; null while none reaches native windows.
    Keyboard* current() const;
    // `step` done with the route's keyboard, or `withoutOne` where there is none.
    template <typename Step>
    auto withKeyboard(Step step, decltype(step(std::declval<Keyboard&>())) withoutOne) const;

    std::shared_ptr<InsertionRoutesLatch> routesKnown_;
    mutable std::mutex mutex_;
    std::unique_ptr<Keyboard> known_;
    KeyRoute route_ = KeyRoute::none;
};

} // namespace parlance
