#include "EngineTestModels.h"
#include "LoopbackHttpServer.h"
#include "polish/ModelManifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace parlance::testing {
namespace {

constexpr int deadline = 300'000;

struct CommandRun {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the executable as a user would, with home, settings, data and cache folders of its own,
// while this thread serves the loopback model repository.
class ModelsCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings stored(settingsFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("whisperModelBaseURL"), server_.url(QStringLiteral("/whisper")).toString());
        stored.setValue(QStringLiteral("localLLMManifest"), manifest().toJson());
    }

    ModelManifest manifest() const
    {
        return {QStringLiteral("SmolLM2"), server_.url(QStringLiteral("/models/smol.gguf")).toString(),
                languageModel_.size(), QStringLiteral("3"), QStringLiteral("smol.gguf")};
    }

    QProcess* start(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
        auto* process = new QProcess;
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(PARLANCE_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    CommandRun finish(QProcess* process)
    {
        const std::unique_ptr<QProcess> owned(process);
        if (!QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, deadline)) {
            ADD_FAILURE() << "the command did not end";
            process->kill();
            process->waitForFinished();
            return {};
        }
        return {process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                QString::fromUtf8(process->readAllStandardOutput()), QString::fromUtf8(process->readAllStandardError())};
    }

    CommandRun run(const QStringList& arguments) { return finish(start(arguments)); }

    QString settingsFile() const { return home_.filePath(QStringLiteral(".config/parlance/parlance.conf")); }
    QString whisperFolder() const { return home_.filePath(QStringLiteral(".cache/parlance/whisper")); }
    QString llmFolder() const { return home_.filePath(QStringLiteral(".local/share/parlance/Models/LLM")); }
    QString storedVersion() const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("localLLMModelVersion")).toString();
    }

    static QStringList filesUnder(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    qsizetype requestsFor(const QByteArray& path) const
    {
        qsizetype count = 0;
        for (const HttpRequest& request : server_.requests())
            count += request.path == path;
        return count;
    }

    QTemporaryDir home_;
    const QByteArray languageModel_ = readAll(testModelPath(testLanguageModel));
    const QByteArray whisperModel_ = readAll(testModelPath(testWhisperModel));
    HttpResponse llmAnswer_{200, languageModel_, "application/octet-stream"};
    HttpResponse whisperAnswer_{200, whisperModel_, "application/octet-stream"};
    LoopbackHttpServer server_{[this](const HttpRequest& request) {
        if (request.path == "/models/smol.gguf")
            return llmAnswer_;
        if (request.path == "/whisper/ggml-tiny.bin")
            return whisperAnswer_;
        return HttpResponse{404, "not here", "text/plain"};
    }};
};

TEST_F(ModelsCommandTest, listsEveryModelWithItsStateSizeAndFolder)
{
    const CommandRun before = run({"models"});
    EXPECT_EQ(before.exitCode, 0) << before.standardError.toStdString();
    const QStringList lines = before.standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 13) << before.standardOutput.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Speech models (Whisper) in ") + whisperFolder());
    const std::pair<const char*, const char*> rows[] = {
        {"tiny", "multilingual"},     {"base", "multilingual"},     {"small", "multilingual"},
        {"medium", "multilingual"},   {"large-v3", "multilingual"}, {"turbo", "multilingual"},
        {"tiny.en", "English only"},  {"base.en", "English only"},  {"small.en", "English only"},
        {"medium.en", "English only"},
    };
    for (const auto& [name, languages] : rows) {
        const QRegularExpression line(QStringLiteral("^  %1 +not on disk +%2  ")
                                          .arg(QRegularExpression::escape(QLatin1String(name)), QLatin1String(languages)));
        EXPECT_EQ(lines.filter(line).size(), 1) << name << "\n" << before.standardOutput.toStdString();
    }
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("openai_whisper-tiny/ggml-tiny.bin"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral("openai_whisper-large-v3_turbo/ggml-large-v3-turbo-q8_0.bin")));
    EXPECT_TRUE(lines[7].endsWith(QStringLiteral("openai_whisper-tiny.en/ggml-tiny.en.bin"))) << lines[7].toStdString();
    EXPECT_EQ(lines[11], QStringLiteral("Language model for polishing in ") + llmFolder());
    EXPECT_EQ(lines[12], QStringLiteral("  SmolLM2 (version 3)  not on disk  %1  smol.gguf")
                            .arg(modelSizeText(languageModel_.size())));

    const QString tiny = whisperFolder() + QStringLiteral("/openai_whisper-tiny/ggml-tiny.bin");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tiny).absolutePath()));
    ASSERT_TRUE(QFile::copy(testModelPath(testWhisperModel), tiny));
    ASSERT_TRUE(QDir().mkpath(llmFolder()));
    ASSERT_TRUE(QFile::copy(testModelPath(testLanguageModel), llmFolder() + QStringLiteral("/smol.gguf")));
    const CommandRun after = run({"models"});
    EXPECT_TRUE(after.standardOutput.contains(
        QRegularExpression(QStringLiteral("\n  tiny +on disk +%1 ").arg(modelSizeText(whisperModel_.size())))))
        << after.standardOutput.toStdString();
    EXPECT_TRUE(after.standardOutput.contains(QRegularExpression(QStringLiteral("\n  base +not on disk "))));
    EXPECT_TRUE(after.standardOutput.contains(QStringLiteral("  SmolLM2 (version 3)  on disk  ")));
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(ModelsCommandTest, downloadsAWhisperModelOnceWithProgress)
{
    const CommandRun first = run({"models", "download", "whisper", "tiny"});
    EXPECT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(QStringLiteral("100%"))) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(QStringLiteral("MB/s")));
    EXPECT_TRUE(first.standardError.contains(
        QStringLiteral(" of %1 MB").arg(double(whisperModel_.size()) / 1e6, 0, 'f', 1)));
    EXPECT_EQ(readAll(whisperFolder() + QStringLiteral("/openai_whisper-tiny/ggml-tiny.bin")), whisperModel_);
    EXPECT_TRUE(first.standardOutput.isEmpty());

    const CommandRun again = run({"models", "download", "whisper", "tiny"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.standardError.contains(QStringLiteral("already on disk")));
    EXPECT_EQ(requestsFor("/whisper/ggml-tiny.bin"), 1);
}

TEST_F(ModelsCommandTest, downloadsTheLanguageModelAndStoresItsManifest)
{
    const CommandRun first = run({"models", "download", "llm"});
    EXPECT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(QStringLiteral("100%"))) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(QStringLiteral("LocalLLM: Model saved")));
    EXPECT_EQ(readAll(llmFolder() + QStringLiteral("/smol.gguf")), languageModel_);
    EXPECT_EQ(storedVersion(), QStringLiteral("3"));

    const CommandRun again = run({"models", "download", "llm"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.standardError.contains(QStringLiteral("already on disk")));
    EXPECT_EQ(requestsFor("/models/smol.gguf"), 1);
}

TEST_F(ModelsCommandTest, failedDownloadsKeepNothingAndSayWhy)
{
    llmAnswer_ = {404, "Entry not found", "text/plain"};
    whisperAnswer_ = {404, "Entry not found", "text/plain"};
    const CommandRun llm = run({"models", "download", "llm"});
    EXPECT_EQ(llm.exitCode, 1);
    EXPECT_TRUE(llm.standardError.contains(QStringLiteral("LocalLLM: Download failed — "))) << llm.standardError.toStdString();
    const CommandRun whisper = run({"models", "download", "whisper", "tiny"});
    EXPECT_EQ(whisper.exitCode, 1);
    EXPECT_TRUE(whisper.standardError.contains(QStringLiteral("HTTP status 404"))) << whisper.standardError.toStdString();
    EXPECT_TRUE(filesUnder(home_.filePath(QStringLiteral(".cache"))).isEmpty());
    EXPECT_TRUE(filesUnder(home_.filePath(QStringLiteral(".local"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(whisperFolder() + QStringLiteral("/openai_whisper-tiny")));
}

TEST_F(ModelsCommandTest, interruptedDownloadKeepsNothingAndTheNextRunStartsOver)
{
    struct Case {
        QStringList arguments;
        HttpResponse* answer;
        QByteArray body;
        QString destination;
    } cases[] = {
        {{"models", "download", "llm"}, &llmAnswer_, languageModel_, llmFolder() + QStringLiteral("/smol.gguf")},
        {{"models", "download", "whisper", "tiny"}, &whisperAnswer_, whisperModel_,
         whisperFolder() + QStringLiteral("/openai_whisper-tiny/ggml-tiny.bin")},
    };
    for (Case& c : cases) {
        const std::string label = c.arguments.join(' ').toStdString();
        *c.answer = {200, c.body.left(c.body.size() / 3), "application/octet-stream"};
        c.answer->announcedLength = c.body.size();
        c.answer->stallsAfterBody = true;
        const QStringList filesBefore = filesUnder(home_.path());
        QProcess* process = start(c.arguments);
        QString progress;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                progress += QString::fromUtf8(process->readAllStandardError());
                return progress.contains(QRegularExpression(QStringLiteral("[1-9][0-9]*%  ")));
            },
            deadline))
            << label << ": " << progress.toStdString();
        ::kill(pid_t(process->processId()), SIGINT);
        const CommandRun interrupted = finish(process);
        EXPECT_EQ(interrupted.exitCode, 130) << label << ": " << interrupted.standardError.toStdString();
        // The log file and the settings aside, nothing new.
        const QStringList ignored{QStringLiteral("Parlance.log"), QStringLiteral(".config/parlance/parlance.conf")};
        QStringList filesAfter = filesUnder(home_.path());
        filesAfter.removeIf([&](const QString& file) { return ignored.contains(file); });
        QStringList expected = filesBefore;
        expected.removeIf([&](const QString& file) { return ignored.contains(file); });
        EXPECT_EQ(filesAfter, expected) << label;

        *c.answer = {200, c.body, "application/octet-stream"};
        const CommandRun resumed = run(c.arguments);
        EXPECT_EQ(resumed.exitCode, 0) << label << ": " << resumed.standardError.toStdString();
        EXPECT_EQ(readAll(c.destination), c.body) << label;
    }
    EXPECT_EQ(storedVersion(), QStringLiteral("3"));
}

TEST_F(ModelsCommandTest, wrongArgumentsAreUsageErrors)
{
    const CommandRun unknown = run({"models", "download", "whisper", "huge"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.standardError.contains(
        QStringLiteral("unknown Whisper model \"huge\"; valid names: tiny, base, small, medium, large-v3, turbo")))
        << unknown.standardError.toStdString();
    for (const QStringList& arguments : {QStringList{"models", "remove"}, QStringList{"models", "download"},
                                         QStringList{"models", "download", "llm", "extra"}}) {
        const CommandRun wrong = run(arguments);
        EXPECT_EQ(wrong.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(wrong.standardError.contains(QStringLiteral("usage: parlance models")));
    }
    EXPECT_TRUE(server_.requests().isEmpty());
}

// `parlance polish` uses the local model the machine already has.
TEST_F(ModelsCommandTest, polishWithTheLocalModelOnDiskAnswersWithTheModel)
{
    ASSERT_TRUE(QDir().mkpath(llmFolder()));
    ASSERT_TRUE(QFile::copy(testModelPath(testLanguageModel), llmFolder() + QStringLiteral("/smol.gguf")));
    const CommandRun polished =
        run({"polish", "--provider", "local_ai", "--mode", "clean", "so um we should meet tomorrow at ten i think"});
    EXPECT_EQ(polished.exitCode, 0) << polished.standardError.toStdString();
    EXPECT_FALSE(polished.standardOutput.trimmed().isEmpty());
    EXPECT_TRUE(polished.standardError.contains(QStringLiteral("LocalLLM: Model loaded and ready")))
        << polished.standardError.toStdString();
    EXPECT_TRUE(polished.standardError.contains(QStringLiteral("Polishing with provider local_ai")));
    EXPECT_TRUE(polished.standardError.contains(QStringLiteral("Polish complete: ")));
    EXPECT_FALSE(polished.standardError.contains(QStringLiteral("Local AI unavailable")));
    EXPECT_TRUE(server_.requests().isEmpty());
}

} // namespace
} // namespace parlance::testing
