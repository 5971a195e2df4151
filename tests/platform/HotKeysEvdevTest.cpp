#include "platform/linux/HotKeysEvdev.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parlance {
namespace {

// Two keyboards as named pipes in a folder of event devices, which the test writes kernel input
// events into; "event9" is a device that is not a keyboard.
class HotKeysEvdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString name : {QStringLiteral("event0"), QStringLiteral("event1"), QStringLiteral("event9")})
            ASSERT_TRUE(plugIn(name));
        keys = std::make_unique<HotKeysEvdev>(folder.path(), isKeyboard);
        ASSERT_TRUE(keys->start());
        for (const QString name : {QStringLiteral("event0"), QStringLiteral("event1")})
            ASSERT_TRUE(openWriter(name));
        flags = std::make_unique<QSignalSpy>(keys.get(), &HotKeys::modifierFlagsChanged);
        escapes = std::make_unique<QSignalSpy>(keys.get(), &HotKeys::escapePressed);
    }
    void TearDown() override
    {
        for (const int fd : writers)
            ::close(fd);
    }

    // Key `code` goes to `value` (0 up, 1 down, 2 repeat) on keyboard `keyboard`, followed by
    // the report that ends the kernel's batch.
    void key(int keyboard, unsigned short code, int value)
    {
        input_event events[2] = {};
        events[0].type = EV_KEY;
        events[0].code = code;
        events[0].value = value;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        ASSERT_EQ(::write(writers[keyboard], events, sizeof events), ssize_t(sizeof events));
    }
    bool plugIn(const QString& name) { return ::mkfifo(QFile::encodeName(folder.filePath(name)).constData(), 0600) == 0; }
    // A writer to the device `name`, once it is read: a pipe takes no writer before its reader.
    bool openWriter(const QString& name)
    {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        int fd = -1;
        if (!QTest::qWaitFor([&] { return (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                             5000))
            return false;
        writers.push_back(fd);
        return true;
    }
    // Lets the notifiers read what was written.
    void settle() { QTest::qWait(50); }
    QList<bool> flagChanges() const
    {
        QList<bool> changes;
        for (const QList<QVariant>& signal : *flags)
            changes << signal[0].toBool();
        return changes;
    }

    static bool isKeyboard(const QString& path) { return !path.endsWith(QStringLiteral("event9")); }

    QTemporaryDir folder;
    std::unique_ptr<HotKeysEvdev> keys;
    std::vector<int> writers;
    std::unique_ptr<QSignalSpy> flags;
    std::unique_ptr<QSignalSpy> escapes;
};

TEST_F(HotKeysEvdevTest, CtrlPressesAndReleasesAreReportedButNotItsRepeatsOrOtherKeys)
{
    key(0, KEY_LEFTCTRL, 1);
    key(0, KEY_LEFTCTRL, 2);
    key(0, KEY_V, 1);
    key(0, KEY_V, 0);
    key(0, KEY_LEFTCTRL, 0);
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>({true, false}));
}

TEST_F(HotKeysEvdevTest, CtrlHeldOnAnyKeyboardKeepsTheModifierDown)
{
    // Each read before the next key: the devices are read one after another.
    for (const auto& [keyboard, code, value] : {std::tuple{0, KEY_LEFTCTRL, 1}, std::tuple{1, KEY_RIGHTCTRL, 1},
                                                std::tuple{0, KEY_LEFTCTRL, 0}, std::tuple{1, KEY_RIGHTCTRL, 0}}) {
        key(keyboard, code, value);
        settle();
    }
    EXPECT_EQ(flagChanges(), QList<bool>({true, true, true, false}));
}

TEST_F(HotKeysEvdevTest, EscapeIsReportedOnlyWhileAsked)
{
    key(0, KEY_ESC, 1);
    key(0, KEY_ESC, 0);
    settle();
    EXPECT_EQ(escapes->size(), 0);
    EXPECT_EQ(keys->setEscapeGrabbed(true), 0);
    key(1, KEY_ESC, 1);
    key(1, KEY_ESC, 2);
    key(1, KEY_ESC, 0);
    settle();
    EXPECT_EQ(escapes->size(), 1);
    keys->setEscapeGrabbed(false);
    key(1, KEY_ESC, 1);
    settle();
    EXPECT_EQ(escapes->size(), 1);
}

TEST_F(HotKeysEvdevTest, AnEventSplitAcrossReadsIsReadWhole)
{
    input_event event = {};
    event.type = EV_KEY;
    event.code = KEY_LEFTCTRL;
    event.value = 1;
    const char* bytes = reinterpret_cast<const char*>(&event);
    ASSERT_EQ(::write(writers[0], bytes, 5), 5);
    settle();
    EXPECT_TRUE(flags->isEmpty());
    ASSERT_EQ(::write(writers[0], bytes + 5, sizeof event - 5), ssize_t(sizeof event - 5));
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>{true});
}

TEST_F(HotKeysEvdevTest, AKeyboardThatGoesAwayReleasesItsCtrl)
{
    key(0, KEY_LEFTCTRL, 1);
    key(1, KEY_LEFTCTRL, 1);
    settle();
    ::close(writers[0]);
    writers.erase(writers.begin());
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>({true, true, true})) << "the other keyboard's Ctrl is still held";
    ::close(writers[0]);
    writers.clear();
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>({true, true, true, false}));
}

TEST_F(HotKeysEvdevTest, StoppedItReadsNothingAndNoDeviceIsNoStart)
{
    key(0, KEY_LEFTCTRL, 1); // not read before the stop
    keys->stop();
    settle();
    EXPECT_TRUE(flags->isEmpty());
    HotKeysEvdev missing(folder.filePath(QStringLiteral("no-such-folder")), isKeyboard);
    EXPECT_FALSE(missing.start());
    QTemporaryDir empty;
    HotKeysEvdev none(empty.path(), isKeyboard);
    EXPECT_FALSE(none.start());
}

TEST_F(HotKeysEvdevTest, KeyboardsPluggedInLaterAreReadAndOnesPluggedInAgainToo)
{
    EXPECT_LT(::open(QFile::encodeName(folder.filePath(QStringLiteral("event9"))).constData(),
                     O_WRONLY | O_NONBLOCK | O_CLOEXEC),
              0)
        << "a device that is not a keyboard is read";
    ASSERT_TRUE(plugIn(QStringLiteral("event2")));
    ASSERT_TRUE(openWriter(QStringLiteral("event2"))) << "the new keyboard is never opened";
    key(2, KEY_RIGHTCTRL, 1);
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>{true});

    // Unplugged while its Ctrl is held, then plugged in again.
    ::close(writers[2]);
    writers.pop_back();
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>({true, false}));
    ASSERT_EQ(::unlink(QFile::encodeName(folder.filePath(QStringLiteral("event2"))).constData()), 0);
    settle();
    ASSERT_TRUE(plugIn(QStringLiteral("event2")));
    ASSERT_TRUE(openWriter(QStringLiteral("event2"))) << "the keyboard plugged in again is never opened";
    key(2, KEY_RIGHTCTRL, 1);
    settle();
    EXPECT_EQ(flagChanges(), QList<bool>({true, false, true}));
}

} // namespace
} // namespace parlance
