#include "platform/linux/KeychainQt.h"

#include "LogCapture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace parlance {
namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

bool secretServiceRunning()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretServiceName).value();
}

QVariant secretProperty(const QString& objectPath, const QString& interface, const QString& property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretServiceName, objectPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << property;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The attributes of every item in the default collection, read straight from the service.
QList<QMap<QString, QString>> storedItemAttributes()
{
    QList<QDBusObjectPath> items;
    secretProperty(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                   QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items"))
            .value<QDBusArgument>()
        >> items;
    QList<QMap<QString, QString>> attributes;
    for (const QDBusObjectPath& item : items) {
        QMap<QString, QString> itemAttributes;
        secretProperty(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Attributes"))
                .value<QDBusArgument>()
            >> itemAttributes;
        attributes.append(itemAttributes);
    }
    return attributes;
}

bool hasItemFor(const QString& account)
{
    for (const auto& attributes : storedItemAttributes()) {
        const QList<QString> values = attributes.values();
        if (values.contains(KeychainQt::serviceName) && values.contains(account))
            return true;
    }
    return false;
}

const QStringList testAccounts{QStringLiteral("cloud-polish"), QStringLiteral("other")};

// A GNOME Keyring of its own, unlocked, serving the Secret Service on the test's session bus.
// One per test process: the Secret Service client keeps its session with the first daemon it
// met. It refuses to run beside another Secret Service so that a test never touches a user's
// keyring.
class KeychainQtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(QDBusConnection::sessionBus().interface() == nullptr)
            << "no D-Bus session bus; run under scripts/with-test-desktop";
        ASSERT_FALSE(secretServiceRunning())
            << "a Secret Service already runs on this bus; run under scripts/with-test-desktop";
        daemon_ = new Daemon;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), daemon_->dataFolder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), daemon_->runtimeFolder.path());
        QProcess& keyring = daemon_->process;
        keyring.setProcessEnvironment(environment);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted()) << keyring.errorString().toStdString();
        keyring.write("test-password");
        keyring.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([] { return secretServiceRunning(); }, 20000))
            << "gnome-keyring-daemon did not take the Secret Service name: "
            << keyring.readAllStandardError().toStdString();
    }

    static void TearDownTestSuite()
    {
        if (!daemon_)
            return;
        daemon_->process.terminate();
        daemon_->process.waitForFinished();
        EXPECT_TRUE(QTest::qWaitFor([] { return !secretServiceRunning(); }, 20000));
        delete daemon_;
        daemon_ = nullptr;
    }

    void SetUp() override
    {
        if (!daemon_ || daemon_->process.state() != QProcess::Running)
            GTEST_FAIL() << "no Secret Service of the test";
    }

    void TearDown() override
    {
        for (const QString& account : testAccounts)
            keychain_.remove(account);
    }

    struct Daemon {
        QTemporaryDir dataFolder;
        QTemporaryDir runtimeFolder;
        QProcess process;
    };
    static inline Daemon* daemon_ = nullptr;

    KeychainQt keychain_;
};

TEST_F(KeychainQtTest, ReadOfAnAccountWithoutItemGivesNone)
{
    ASSERT_TRUE(keychain_.save(QStringLiteral("other"), QStringLiteral("secret")));

    EXPECT_EQ(keychain_.read(QStringLiteral("never-saved")), std::nullopt);
    EXPECT_EQ(keychain_.read(QStringLiteral("other")), QStringLiteral("secret"));
}

TEST_F(KeychainQtTest, SavedSecretIsStoredInTheServiceAndReadBack)
{
    const QString account = QStringLiteral("cloud-polish");
    const QString secret = QStringLiteral("sk-tëst-🔑-0123456789");
    ASSERT_TRUE(keychain_.save(account, secret));

    EXPECT_TRUE(hasItemFor(account));
    EXPECT_EQ(keychain_.read(account), secret);
}

TEST_F(KeychainQtTest, SavingAgainReplacesTheSecret)
{
    const QString account = QStringLiteral("cloud-polish");
    ASSERT_TRUE(keychain_.save(account, QStringLiteral("first")));
    ASSERT_TRUE(keychain_.save(account, QStringLiteral("second")));

    EXPECT_EQ(keychain_.read(account), QStringLiteral("second"));
    int itemsForAccount = 0;
    for (const auto& attributes : storedItemAttributes())
        itemsForAccount += attributes.values().contains(account) ? 1 : 0;
    EXPECT_EQ(itemsForAccount, 1);
}

TEST_F(KeychainQtTest, RemoveDeletesOnlyThatAccount)
{
    ASSERT_TRUE(keychain_.save(QStringLiteral("cloud-polish"), QStringLiteral("secret")));
    ASSERT_TRUE(keychain_.save(QStringLiteral("other"), QStringLiteral("kept")));

    EXPECT_TRUE(keychain_.remove(QStringLiteral("cloud-polish")));

    EXPECT_EQ(keychain_.read(QStringLiteral("cloud-polish")), std::nullopt);
    EXPECT_FALSE(hasItemFor(QStringLiteral("cloud-polish")));
    EXPECT_EQ(keychain_.read(QStringLiteral("other")), QStringLiteral("kept"));
    EXPECT_TRUE(keychain_.remove(QStringLiteral("never-saved")));
}

TEST_F(KeychainQtTest, RemovalInTheBackgroundDeletesOnlyThatAccount)
{
    ASSERT_TRUE(keychain_.save(QStringLiteral("cloud-polish"), QStringLiteral("secret")));
    ASSERT_TRUE(keychain_.save(QStringLiteral("other"), QStringLiteral("kept")));

    keychain_.removeInBackground(QStringLiteral("cloud-polish"));
    keychain_.removeInBackground(QStringLiteral("never-saved"));

    EXPECT_TRUE(QTest::qWaitFor([] { return !hasItemFor(QStringLiteral("cloud-polish")); }, 20000));
    EXPECT_EQ(keychain_.read(QStringLiteral("cloud-polish")), std::nullopt);
    EXPECT_EQ(keychain_.read(QStringLiteral("other")), QStringLiteral("kept"));
}

// Owns the Secret Service's name on a connection of its own and answers no call, like a
// keyring stuck behind its unlock prompt.
class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }

    std::atomic<int> calls = 0;
};

class UnansweringKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no D-Bus session bus; run under scripts/with-test-desktop";
        ASSERT_FALSE(secretServiceRunning()) << "a Secret Service already runs on this bus";
        ASSERT_TRUE(connection_.isConnected());
        ASSERT_TRUE(connection_.registerVirtualObject(QStringLiteral("/"), &service_, QDBusConnection::SubPath));
        ASSERT_TRUE(connection_.registerService(secretServiceName));
    }

    void TearDown() override
    {
        connection_.unregisterService(secretServiceName);
        connection_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    static inline const QString connectionName = QStringLiteral("silent-secret-service");
    QDBusConnection connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    SilentSecretService service_;
};

TEST_F(UnansweringKeychainTest, ReadEndsAtTheTimeLimitAsNoCredentialWithOneLogLine)
{
    testing::LogCapture log;
    KeychainQt keychain(std::chrono::milliseconds(300));

    EXPECT_EQ(keychain.read(QStringLiteral("cloud-polish")), std::nullopt);
    EXPECT_FALSE(keychain.save(QStringLiteral("cloud-polish"), QStringLiteral("secret")));

    const QStringList lines = log.messages();
    EXPECT_EQ(lines.filter(QStringLiteral("Keychain read got no answer within 300 ms")).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Keychain save got no answer within 300 ms")).size(), 1) << lines.join(u'\n').toStdString();
    // The calls reach the service through this thread's event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service_.calls > 0; }, 20000)) << "the keychain never asked the service";
}

TEST_F(UnansweringKeychainTest, QuittingEndsAWaitingReadAtOnce)
{
    KeychainQt keychain(std::chrono::hours(1));
    std::atomic<bool> finished = false;
    std::optional<QString> result = QStringLiteral("unset");
    std::thread reader([&] {
        result = keychain.read(QStringLiteral("cloud-polish"));
        finished = true;
    });
    // Cancelling before the call waits would leave nothing to cancel.
    const bool asked = QTest::qWaitFor([&] { return service_.calls > 0; }, 20000);

    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    const bool ended = QTest::qWaitFor([&] { return finished.load(); }, 20000);
    if (!ended)
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    reader.join();

    ASSERT_TRUE(asked) << "the keychain never asked the service";
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, std::nullopt);
}

} // namespace
} // namespace parlance
