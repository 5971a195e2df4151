#include "platform/fake/FakeKeyboard.h"
#include "platform/linux/KeyboardRouted.h"

#include <gtest/gtest.h>

namespace parlance {
namespace {

using Kind = FakeKeyboard::Event::Kind;

struct RoutedKeyboard {
    explicit RoutedKeyboard(bool withNative)
    {
        auto x11Keyboard = std::make_unique<FakeKeyboard>();
        x11 = x11Keyboard.get();
        std::unique_ptr<FakeKeyboard> nativeKeyboard;
        if (withNative) {
            nativeKeyboard = std::make_unique<FakeKeyboard>();
            nativeKeyboard->tapCount = 1;
            nativeKeyboard->sendingPossible = false;
            native = nativeKeyboard.get();
        }
        keyboard = std::make_unique<KeyboardRouted>(std::move(x11Keyboard), std::move(nativeKeyboard),
                                                    [] { return KeyRoute::virtualKeyboard; },
                                                    [this] { return target; });
    }

    TargetKind target = TargetKind::x11Window;
    FakeKeyboard* x11 = nullptr;
    FakeKeyboard* native = nullptr;
    std::unique_ptr<KeyboardRouted> keyboard;
};

TEST(KeyboardRoutedTest, SendsEachTargetTheKeysOfItsOwnRoute)
{
    RoutedKeyboard routed(true);
    EXPECT_EQ(routed.keyboard->eventTapCount(), 3);
    ASSERT_TRUE(routed.keyboard->pressPasteChord(2, false));
    routed.keyboard->releasePasteChord(2, false);
    EXPECT_EQ(routed.x11->events.size(), 2);

    routed.target = TargetKind::nativeWindow;
    EXPECT_EQ(routed.keyboard->eventTapCount(), 1);
    ASSERT_TRUE(routed.keyboard->pressPasteChord(0, true));
    routed.keyboard->releasePasteChord(0, true);
    ASSERT_TRUE(routed.keyboard->typeCharacter(QStringLiteral("é")));
    ASSERT_TRUE(routed.keyboard->typeLineBreak());
    routed.keyboard->finishTyping();
    EXPECT_EQ(routed.x11->events.size(), 2) << "nothing more went through XTest";
    EXPECT_EQ(routed.native->eventsOf(Kind::PressPasteChord).size(), 1);
    EXPECT_TRUE(routed.native->eventsOf(Kind::PressPasteChord).front().terminalLike);
    EXPECT_EQ(routed.native->typedCharacters(), QStringList{QStringLiteral("é")});
    EXPECT_EQ(routed.native->eventsOf(Kind::FinishTyping).size(), 1);
}

TEST(KeyboardRoutedTest, ReleasesAndFinishesWhereTheKeysWentDown)
{
    RoutedKeyboard routed(true);
    ASSERT_TRUE(routed.keyboard->pressPasteChord(0, false));
    ASSERT_TRUE(routed.keyboard->typeCharacter(QStringLiteral("a")));
    // The focus moves to a native window meanwhile.
    routed.target = TargetKind::nativeWindow;
    routed.keyboard->releasePasteChord(0, false);
    ASSERT_TRUE(routed.keyboard->typeCharacter(QStringLiteral("b")));
    routed.keyboard->finishTyping();
    EXPECT_EQ(routed.x11->eventsOf(Kind::ReleasePasteChord).size(), 1);
    EXPECT_EQ(routed.x11->typedCharacters(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(routed.x11->eventsOf(Kind::FinishTyping).size(), 1);
    EXPECT_TRUE(routed.native->events.isEmpty());
}

TEST(KeyboardRoutedTest, NeverSendsXTestToANativeWindowWithoutANativeRoute)
{
    RoutedKeyboard routed(false);
    routed.target = TargetKind::nativeWindow;
    EXPECT_EQ(routed.keyboard->eventTapCount(), 0);
    EXPECT_FALSE(routed.keyboard->pressPasteChord(0, false));
    routed.keyboard->releasePasteChord(0, false);
    EXPECT_FALSE(routed.keyboard->canSendToWindows());
    QString error;
    EXPECT_FALSE(routed.keyboard->sendPasteChord(42, false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(routed.keyboard->typeCharacter(QStringLiteral("a")));
    EXPECT_FALSE(routed.keyboard->typeLineBreak());
    routed.keyboard->finishTyping();
    EXPECT_TRUE(routed.x11->events.isEmpty());
}

} // namespace
} // namespace parlance
