#include "XTestKeys.h"

#include "platform/linux/DesktopX11.h"
#include "platform/linux/HotKeysX11.h"

#include <gtest/gtest.h>

#include <vector>

namespace parlance::testing {
namespace {

using namespace keysyms;

constexpr xcb_keysym_t keysymF12 = 0xffc9;
constexpr int controlRow = 2;

// The real service on the test desktop, with the keys pressed through XTest.
class HotKeysX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop";
        ASSERT_TRUE(hotKeys.start());
        QObject::connect(&hotKeys, &HotKeys::modifierFlagsChanged, [this](bool down) { flags.append(down); });
        QObject::connect(&hotKeys, &HotKeys::escapePressed, [this] { ++escapes; });
    }

    // Waits until every key event sent so far has reached the service: a grabbed Escape, sent
    // last, arrives after them.
    void drain()
    {
        ASSERT_EQ(hotKeys.setEscapeGrabbed(true), 0);
        const int before = escapes;
        keys.tap(escape);
        ASSERT_TRUE(waitUntil([&] { return escapes > before; })) << "the grabbed Escape never arrived";
        escapes = before;
        hotKeys.setEscapeGrabbed(false);
    }

    XTestKeys keys;
    HotKeysX11 hotKeys;
    QList<bool> flags;
    int escapes = 0;
};

TEST_F(HotKeysX11Test, EachTapOfEitherCtrlKeyIsOnePressAndOneRelease)
{
    keys.tap(controlLeft);
    keys.tap(controlRight);
    drain();
    EXPECT_EQ(flags, QList<bool>({true, false, true, false}));
}

TEST_F(HotKeysX11Test, OtherKeysAndRepeatsWhileCtrlIsHeldLeaveItDown)
{
    keys.press(controlLeft);
    keys.tap(c);
    keys.tap(v);
    keys.press(controlLeft); // the key repeating
    keys.tap(shiftLeft);
    keys.release(controlLeft);
    drain();
    // Shift going down and up changes the modifiers but not the trigger's state.
    EXPECT_EQ(flags, QList<bool>({true, true, true, false}));
}

TEST_F(HotKeysX11Test, BothCtrlKeysCountAsOneUntilTheLastIsReleased)
{
    keys.press(controlLeft);
    keys.press(controlRight);
    keys.release(controlLeft);
    keys.release(controlRight);
    drain();
    EXPECT_EQ(flags, QList<bool>({true, true, true, false}));
}

// The modifier map as the server holds it, to be changed and put back.
class ModifierMap final {
public:
    explicit ModifierMap(xcb_connection_t* connection)
        : connection_(connection)
    {
        XcbReply<xcb_get_modifier_mapping_reply_t> reply(
            xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), ErrorSink()));
        if (!reply)
            return;
        perRow_ = reply->keycodes_per_modifier;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
        original_.assign(keycodes, keycodes + xcb_get_modifier_mapping_keycodes_length(reply.get()));
    }
    ~ModifierMap()
    {
        if (changed_)
            set(perRow_, original_);
    }

    // Adds `keycode` to the keys that set `row`, in a column of its own.
    bool add(int row, xcb_keycode_t keycode)
    {
        const int perRow = perRow_ + 1;
        std::vector<xcb_keycode_t> keycodes(size_t(8 * perRow), 0);
        for (int r = 0; r < 8; ++r)
            std::copy_n(original_.begin() + r * perRow_, perRow_, keycodes.begin() + r * perRow);
        keycodes[size_t(row * perRow + perRow_)] = keycode;
        changed_ = set(perRow, keycodes);
        return changed_;
    }

private:
    bool set(int perRow, const std::vector<xcb_keycode_t>& keycodes)
    {
        XcbReply<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(
            connection_, xcb_set_modifier_mapping(connection_, uint8_t(perRow), keycodes.data()), ErrorSink()));
        return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
    }

    xcb_connection_t* connection_;
    int perRow_ = 0;
    std::vector<xcb_keycode_t> original_;
    bool changed_ = false;
};

TEST_F(HotKeysX11Test, AKeyMadeControlWhileRunningBecomesATrigger)
{
    keys.tap(keysymF12);
    drain();
    ASSERT_TRUE(flags.isEmpty()) << "F12 is no modifier yet";

    ModifierMap map(keys.connection());
    ASSERT_TRUE(map.add(controlRow, keys.keycode(keysymF12)));
    // The service reads the map again once the server announces the change.
    EXPECT_TRUE(waitUntil([&] {
        keys.tap(keysymF12);
        drain();
        return !flags.isEmpty();
    }));
    EXPECT_EQ(flags.mid(0, 2), QList<bool>({true, false}));
}

// The service beside a program whose focused text field counts the Escape presses it gets.
class EscapeGrabTest : public HotKeysX11Test {
protected:
    void SetUp() override
    {
        HotKeysX11Test::SetUp();
        program = startFocusedTextField(desktop);
        ASSERT_TRUE(program);
    }
    int escapesInProgram() { return program->read().value("escapes").toInt(-1); }

    DesktopX11 desktop;
    std::unique_ptr<TextFieldsProgram> program;
};

// The tests share one X server: lock keys a test switched are switched back however it ends.
TEST(XTestKeysTest, LeavesTheLockKeysAsItFoundThem)
{
    XTestKeys observer;
    ASSERT_TRUE(observer.isValid());
    const bool capsLockBefore = observer.isLocked(capsLock);
    const bool numLockBefore = observer.isLocked(numLock);
    {
        XTestKeys keys;
        keys.tap(capsLock);
        keys.tap(numLock);
        EXPECT_NE(observer.isLocked(capsLock), capsLockBefore);
        EXPECT_NE(observer.isLocked(numLock), numLockBefore);
    }
    EXPECT_EQ(observer.isLocked(capsLock), capsLockBefore);
    EXPECT_EQ(observer.isLocked(numLock), numLockBefore);
}

TEST_F(EscapeGrabTest, EscapeIsTakenOnlyWhileGrabbedWhateverLockKeysAreOn)
{
    keys.tap(escape);
    ASSERT_TRUE(waitUntil([&] { return escapesInProgram() == 1; })) << "Escape never reached the focused field";

    ASSERT_EQ(hotKeys.setEscapeGrabbed(true), 0);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes == 1; }));
    keys.tap(capsLock);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes == 2; })) << "Caps Lock on";
    keys.tap(numLock);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes == 3; })) << "Caps Lock and Num Lock on";
    keys.tap(capsLock);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapes == 4; })) << "Num Lock on";
    keys.tap(numLock);

    hotKeys.setEscapeGrabbed(false);
    keys.tap(escape);
    // The field counts this press only: none of the grabbed ones, which came before it, reached it.
    EXPECT_TRUE(waitUntil([&] { return escapesInProgram() >= 2; }));
    EXPECT_EQ(escapesInProgram(), 2);
    EXPECT_EQ(escapes, 4);
}

TEST_F(EscapeGrabTest, EscapeHeldByAnotherApplicationFailsWithTheErrorAndTakesNothing)
{
    xcb_connection_t* other = keys.connection();
    XcbReply<xcb_generic_error_t> error{xcb_request_check(
        other, xcb_grab_key_checked(other, 0, keys.root(), 0, keys.keycode(escape), XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC))};
    ASSERT_FALSE(error);

    EXPECT_EQ(hotKeys.setEscapeGrabbed(true), XCB_ACCESS);

    xcb_ungrab_key(other, keys.keycode(escape), keys.root(), 0);
    xcb_flush(other);
    // With Caps Lock on, Escape would meet a grab left behind for that combination.
    keys.tap(capsLock);
    keys.tap(escape);
    keys.tap(capsLock);
    EXPECT_TRUE(waitUntil([&] { return escapesInProgram() == 1; }));
    EXPECT_EQ(escapes, 0);
}

} // namespace
} // namespace parlance::testing
