// The remote-desktop session's life cycle against a stand-in for the desktop's portal on a
// private bus: a dbus-daemon of the test's own, the stand-in answering on a thread of its own
// while the keyboard's caller waits.
#include "platform/linux/KeyboardPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace parlance {
namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers the RemoteDesktop calls as xdg-desktop-portal does: each request's answer comes as a
// Response signal on the request object named by the caller's token.
class PortalStandIn final : public QDBusVirtualObject {
public:
    explicit PortalStandIn(QDBusConnection bus)
        : bus_(std::move(bus))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QMutexLocker lock(&mutex_);
        calls.append(message.member());
        if (message.member() == u"NotifyKeyboardKeysym") {
            const QString session = message.arguments().at(0).value<QDBusObjectPath>().path();
            if (session != sessionPath_) {
                bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                   QStringLiteral("no such session")));
                return true;
            }
            keys.append({message.arguments().at(2).toInt(), message.arguments().at(3).toUInt() == 1});
            bus_.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().last());
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString request = portalPath + "/request/" + sender + '/' + options.value("handle_token").toString();
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        uint response = 0;
        QVariantMap results;
        if (message.member() == u"CreateSession") {
            sessionPath_ = portalPath + "/session/" + sender + '/' + options.value("session_handle_token").toString();
            results.insert("session_handle", sessionPath_);
        } else if (message.member() == u"SelectDevices") {
            selectedTypes = options.value("types").toUInt();
        } else if (message.member() == u"Start") {
            response = refuse ? 1 : (fail ? 2 : 0);
            results.insert("devices", 1u);
        }
        QDBusMessage answer = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        answer << response << results;
        bus_.send(answer);
        return true;
    }

    // The desktop ends the session, telling the caller or not.
    void endSession(bool announce)
    {
        const QMutexLocker lock(&mutex_);
        if (announce)
            bus_.send(QDBusMessage::createSignal(sessionPath_, "org.freedesktop.portal.Session", "Closed")
                      << QVariantMap{});
        sessionPath_.clear();
    }

    int count(const char* member) const
    {
        const QMutexLocker lock(&mutex_);
        return int(calls.count(QLatin1String(member)));
    }
    QList<std::pair<int, bool>> sentKeys() const
    {
        const QMutexLocker lock(&mutex_);
        return keys;
    }

    bool refuse = false;
    bool fail = false;
    uint selectedTypes = 0;

private:
    QDBusConnection bus_;
    mutable QMutex mutex_;
    QStringList calls;
    QList<std::pair<int, bool>> keys;
    QString sessionPath_;
};

constexpr int control = 0xffe3;
constexpr int shift = 0xffe1;
constexpr int v = 0x76;

class KeyboardPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(bus_.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();

        portalThread_.start();
        QDBusConnection portalBus = QDBusConnection::connectToBus(address, "portal");
        ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
        portal_ = new PortalStandIn(portalBus);
        portal_->moveToThread(&portalThread_);
        ASSERT_TRUE(portalBus.registerVirtualObject(portalPath, portal_));

        keyboard_ = std::make_unique<KeyboardPortal>(QDBusConnection::connectToBus(address, "parlance"),
                                                     [](uint32_t keysym) { return keysym < 0x80 || keysym == 0xff09; }); // ASCII and Tab
    }
    void TearDown() override
    {
        keyboard_.reset();
        QDBusConnection::disconnectFromBus("parlance");
        QDBusConnection::disconnectFromBus("portal");
        portalThread_.quit();
        portalThread_.wait();
        delete portal_;
        bus_.kill();
        bus_.waitForFinished();
    }

    bool paste(bool terminalLike = false)
    {
        const bool pressed = keyboard_->pressPasteChord(0, terminalLike);
        if (pressed)
            keyboard_->releasePasteChord(0, terminalLike);
        return pressed;
    }

    QProcess bus_;
    QThread portalThread_;
    PortalStandIn* portal_ = nullptr;
    std::unique_ptr<KeyboardPortal> keyboard_;
};

TEST_F(KeyboardPortalTest, AsksForOneSessionOnFirstNeedAndKeepsIt)
{
    EXPECT_EQ(portal_->count("CreateSession"), 0) << "nothing is asked before keys are needed";
    ASSERT_TRUE(paste());
    ASSERT_TRUE(paste(true));
    ASSERT_TRUE(keyboard_->typeCharacter("a"));
    EXPECT_EQ(portal_->count("CreateSession"), 1);
    EXPECT_EQ(portal_->count("Start"), 1);
    EXPECT_EQ(portal_->selectedTypes, 1u) << "a keyboard only";
    const QList<std::pair<int, bool>> expected = {
        {control, true}, {v, true}, {v, false}, {control, false},                                 // Ctrl+V
        {control, true}, {shift, true}, {v, true}, {v, false}, {shift, false}, {control, false}, // Ctrl+Shift+V
        {'a', true}, {'a', false}};
    EXPECT_EQ(portal_->sentKeys(), expected);
}

TEST_F(KeyboardPortalTest, ARefusedSessionSendsNothingAndIsNotAskedForAgain)
{
    portal_->refuse = true;
    EXPECT_FALSE(paste());
    EXPECT_FALSE(keyboard_->typeCharacter("a"));
    EXPECT_EQ(portal_->count("Start"), 1);
    EXPECT_TRUE(portal_->sentKeys().isEmpty());
}

TEST_F(KeyboardPortalTest, AFailedSetUpIsNotRepeatedByTheNextStepsOfTheSameInsertion)
{
    portal_->fail = true;
    EXPECT_FALSE(paste());
    EXPECT_FALSE(paste());
    EXPECT_FALSE(keyboard_->typeCharacter("a"));
    EXPECT_EQ(portal_->count("CreateSession"), 1);
    EXPECT_TRUE(portal_->sentKeys().isEmpty());
}

TEST_F(KeyboardPortalTest, ALostSessionIsAskedForAgain)
{
    ASSERT_TRUE(paste());
    portal_->endSession(true);
    QThread::msleep(300); // the keyboard's thread takes the Closed signal
    ASSERT_TRUE(paste());
    EXPECT_EQ(portal_->count("CreateSession"), 2);

    // Ended without a word: the refused key tells, and the next need asks again.
    portal_->endSession(false);
    EXPECT_FALSE(paste());
    ASSERT_TRUE(paste());
    EXPECT_EQ(portal_->count("CreateSession"), 3);
    EXPECT_EQ(portal_->sentKeys().size(), 12);
}

TEST_F(KeyboardPortalTest, TypesOnlyTextWhoseCharactersAreAllInTheActiveLayout)
{
    EXPECT_TRUE(keyboard_->canType("Cafe\tau lait\n"));
    EXPECT_FALSE(keyboard_->canType("Café"));
    EXPECT_FALSE(keyboard_->canType("ok ✓"));
    EXPECT_EQ(portal_->count("CreateSession"), 0);
}

} // namespace
} // namespace parlance
