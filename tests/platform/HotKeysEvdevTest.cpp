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

// Two keyboards as named pipes that the test writes kernel input events into.
class HotKeysEvdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString name : {QStringLiteral("event0"), QStringLiteral("event1")}) {
            const QByteArray path = QFile::encodeName(folder.filePath(name));
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            paths << folder.filePath(name);
        }
        keys = std::make_unique<HotKeysEvdev>(paths);
        ASSERT_TRUE(keys->start());
        for (const QString& path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            writers.push_back(fd);
        }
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
    // Lets the notifiers read what was written.
    void settle() { QTest::qWait(50); }
    QList<bool> flagChanges() const
    {
        QList<bool> changes;
        for (const QList<QVariant>& signal : *flags)
            changes << signal[0].toBool();
        return changes;
    }

    QTemporaryDir folder;
    QStringList paths;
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
    HotKeysEvdev missing({folder.filePath(QStringLiteral("no-such-device"))});
    EXPECT_FALSE(missing.start());
}

} // namespace
} // namespace parlance
