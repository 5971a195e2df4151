#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

struct CommandRun {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs `parlance polish ...` as a user would, with a home and settings folder of its own.
class PolishCommandTest : public ::testing::Test {
protected:
    CommandRun polish(const QStringList& arguments, const QByteArray& standardInput = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PARLANCE_EXECUTABLE), QStringList{QStringLiteral("polish")} + arguments);
        if (!process.waitForStarted())
            return {};
        process.write(standardInput);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString settingsFile() const { return home.filePath(QStringLiteral(".config/parlance/parlance.conf")); }

    QTemporaryDir home;
};

TEST_F(PolishCommandTest, PolishesOnDeviceInTheGivenMode)
{
    const CommandRun run = polish({"--mode", "professional", "--provider", "on_device", "i can't go , we're gonna wait"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, QStringLiteral("I cannot go, we're going to wait.\n"));
    EXPECT_TRUE(run.standardError.contains(
        QStringLiteral("Polishing with provider on_device (mode: professional, app: Unknown, session entries: 0)...")))
        << run.standardError.toStdString();
}

TEST_F(PolishCommandTest, TheApplicationNameDecidesTheCategory)
{
    const CommandRun run = polish({"--mode", "professional", "--provider", "on_device", "--app", "Visual Studio Code",
                                   "so like basically we ship it"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, QStringLiteral("So like basically we ship it.\n"));
    EXPECT_TRUE(run.standardError.contains(QStringLiteral("Context: Visual Studio Code -  [coding]")));
}

// A fresh user: the stored defaults are polishing with the local model, which is not there yet.
TEST_F(PolishCommandTest, ReadsStandardInputAndFallsBackWithoutTheLocalModel)
{
    const CommandRun run = polish({}, "we need 10 times 2 chairs\n");
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, QStringLiteral("We need 20 chairs\n"));
    EXPECT_TRUE(run.standardError.contains(
        QStringLiteral("Local AI unavailable (AI model is still downloading); trying Apple Intelligence fallback")))
        << run.standardError.toStdString();
    // Nothing was downloaded or stored.
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

TEST_F(PolishCommandTest, UsesTheStoredModeAndChangesNoSetting)
{
    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("aiPolishMode"), QStringLiteral("bullets"));
        stored.setValue(QStringLiteral("aiPolishProvider"), QStringLiteral("on_device"));
        stored.setValue(QStringLiteral("aiPolishMigratedToLocalAI"), true);
        stored.setValue(QStringLiteral("aiPolishEnabled"), false);
        stored.setValue(QStringLiteral("aiPolishEnabledSet"), true);
    }
    QFile before(settingsFile());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray storedBefore = before.readAll();

    const CommandRun run = polish({"buy milk. call mom. Buy milk"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, QStringLiteral("• Buy milk\n• Call mom\n"));

    const CommandRun genius = polish({"--mode", "genius", "--provider", "ollama", "buy milk. call mom. Buy milk"});
    EXPECT_EQ(genius.exitCode, 0) << genius.standardError.toStdString();

    QFile after(settingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), storedBefore);
}

TEST_F(PolishCommandTest, UnknownModeOrProviderIsAnErrorListingTheValidValues)
{
    const CommandRun mode = polish({"--mode", "shouty", "hello there everyone"});
    EXPECT_EQ(mode.exitCode, 2);
    EXPECT_TRUE(mode.standardOutput.isEmpty());
    EXPECT_TRUE(mode.standardError.contains(QStringLiteral(
        "unknown mode \"shouty\"; valid modes: clean, professional, casual, concise, email, bullets, genius")))
        << mode.standardError.toStdString();

    const CommandRun provider = polish({"--provider", "gpt", "hello there everyone"});
    EXPECT_EQ(provider.exitCode, 2);
    EXPECT_TRUE(provider.standardError.contains(QStringLiteral(
        "unknown provider \"gpt\"; valid providers: local_ai, apple_intelligence, on_device, ollama, cloud_pro")))
        << provider.standardError.toStdString();

    const CommandRun empty = polish({}, "");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_TRUE(empty.standardError.contains(QStringLiteral("no text to polish")));
}

} // namespace
} // namespace parlance
