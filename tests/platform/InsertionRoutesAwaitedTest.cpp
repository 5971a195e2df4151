#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/linux/InsertionRoutesAwaited.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace parlance {
namespace {

using namespace std::chrono_literals;
using Kind = FakeKeyboard::Event::Kind;

// The clipboard and the native keys of a session whose routes are not known yet; `deliver`
// hands over those of the known routes, as the GUI thread does.
struct AwaitedParts {
    explicit AwaitedParts(std::chrono::milliseconds timeout)
        : latch(std::make_shared<InsertionRoutesLatch>(timeout))
    {
        auto fallback = std::make_unique<FakeClipboard>();
        untilKnown = fallback.get();
        clipboard = std::make_unique<ClipboardAwaited>(latch, std::move(fallback));
        keyboard = std::make_unique<KeyboardAwaited>(latch);
    }

    void deliver(bool withNativeKeys)
    {
        auto routeClipboard = std::make_unique<FakeClipboard>();
        known = routeClipboard.get();
        clipboard->use(std::move(routeClipboard));
        if (withNativeKeys) {
            auto keys = std::make_unique<FakeKeyboard>();
            nativeKeys = keys.get();
            keyboard->use(std::move(keys), KeyRoute::portal);
        }
        latch->open();
    }

    std::shared_ptr<InsertionRoutesLatch> latch;
    FakeClipboard* untilKnown = nullptr;
    FakeClipboard* known = nullptr;
    FakeKeyboard* nativeKeys = nullptr;
    std::unique_ptr<ClipboardAwaited> clipboard;
    std::unique_ptr<KeyboardAwaited> keyboard;
};

// What an insertion does first, on the calling thread: the text on the clipboard, then a
// character typed.
bool insert(AwaitedParts& parts)
{
    parts.clipboard->setText(QStringLiteral("café"));
    const bool typed = parts.keyboard->typeCharacter(QStringLiteral("é"));
    parts.keyboard->finishTyping();
    return typed;
}

bool insertOnAnotherThread(AwaitedParts& parts)
{
    bool typed = false;
    std::thread([&] { typed = insert(parts); }).join();
    return typed;
}

// The GUI thread hands the routes over, so it must never wait for them: until they come it has
// the X11 selection, and no keys into native windows.
TEST(InsertionRoutesAwaitedTest, TheGuiThreadUsesWhatIsKnownWithoutWaiting)
{
    AwaitedParts parts(24h);
    parts.clipboard->setText(QStringLiteral("copied"));
    EXPECT_EQ(parts.untilKnown->text(), "copied");
    EXPECT_EQ(parts.clipboard->text(), "copied");
    EXPECT_FALSE(parts.keyboard->typeCharacter(QStringLiteral("a")));
    EXPECT_EQ(parts.keyboard->route(), KeyRoute::none);

    parts.deliver(true);
    EXPECT_EQ(parts.keyboard->route(), KeyRoute::portal);
    parts.clipboard->setText(QStringLiteral("later"));
    EXPECT_EQ(parts.known->text(), "later");
    EXPECT_EQ(parts.untilKnown->writeCount, 1);
}

// An insertion that comes before the routes waits for them and then takes them: the text goes
// where native applications can paste it, and the keys reach native windows.
TEST(InsertionRoutesAwaitedTest, AnInsertionBeforeTheRoutesWaitsForThem)
{
    AwaitedParts parts(24h);
    bool typed = false;
    std::thread insertion([&] { typed = insert(parts); });
    // Time for an insertion that does not wait to go wrong.
    QThread::msleep(200);
    EXPECT_EQ(parts.untilKnown->writeCount, 0) << "the insertion did not wait for the routes";
    parts.deliver(true);
    insertion.join();

    EXPECT_EQ(parts.known->text(), "café");
    EXPECT_EQ(parts.untilKnown->writeCount, 0);
    EXPECT_TRUE(typed);
    ASSERT_EQ(parts.nativeKeys->eventsOf(Kind::TypeCharacter).size(), 1);
    EXPECT_EQ(parts.nativeKeys->eventsOf(Kind::FinishTyping).size(), 1);
}

// Routes that never come: after one bounded wait the insertion keeps the text on the X11
// selection and sends no keys into native windows; routes that come late are used from then on.
TEST(InsertionRoutesAwaitedTest, RoutesThatDoNotComeInTimeLeaveTheTextOnTheX11Selection)
{
    AwaitedParts parts(50ms);
    EXPECT_FALSE(insertOnAnotherThread(parts));
    EXPECT_EQ(parts.untilKnown->text(), "café");

    parts.deliver(true);
    EXPECT_TRUE(insertOnAnotherThread(parts));
    EXPECT_EQ(parts.known->text(), "café");
    EXPECT_EQ(parts.untilKnown->writeCount, 1);
}

// A desktop with no key route into native windows: the steps fail at once, saying why.
TEST(InsertionRoutesAwaitedTest, KnownRoutesWithoutNativeKeysSendNothing)
{
    AwaitedParts parts(24h);
    parts.deliver(false);
    EXPECT_FALSE(insertOnAnotherThread(parts));
    EXPECT_EQ(parts.known->text(), "café");
    EXPECT_EQ(parts.keyboard->eventTapCount(), 0);
    EXPECT_FALSE(parts.keyboard->pressPasteChord(0, false));
    QString error;
    EXPECT_FALSE(parts.keyboard->sendPasteChord(0, false, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace parlance
