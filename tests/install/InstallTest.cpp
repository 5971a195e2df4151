#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace parlance {
namespace {

using testing::ProcessRun;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString rootElementOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader reader(&file);
    return reader.readNextStartElement() ? reader.name().toString() : QString();
}

// Runs a program that must be installed for the test (scripts/packages/install.list).
ProcessRun runTool(const QString& name, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    EXPECT_FALSE(program.isEmpty()) << name.toStdString() << " is not installed";
    return program.isEmpty() ? ProcessRun{} : testing::runToEnd(program, arguments, QProcessEnvironment::systemEnvironment());
}

// `make install PREFIX=...` in short: the build installed into a prefix of its own, then
// looked at as a user and a desktop would.
TEST(InstallTest, AnInstalledParlanceRunsFromItsPrefixAndDescribesItselfToTheDesktop)
{
    QTemporaryDir prefix;
    QTemporaryDir home;
    ASSERT_TRUE(prefix.isValid() && home.isValid());
    const ProcessRun install = testing::runToEnd(
        QStringLiteral(PARLANCE_CMAKE), {"--install", PARLANCE_BUILD_DIR, "--prefix", prefix.path()},
        QProcessEnvironment::systemEnvironment(), 300000);
    ASSERT_EQ(install.exitCode, 0) << install.standardError.toStdString();

    const QString executable = prefix.filePath(QStringLiteral(PARLANCE_INSTALL_BINDIR "/parlance"));
    const QString engineDir = prefix.filePath(QStringLiteral(PARLANCE_INSTALL_ENGINE_DIR));
    for (const char* library : {"libparlance_whisper.so", "libparlance_llm.so"})
        EXPECT_TRUE(QFileInfo::exists(engineDir + QLatin1Char('/') + QLatin1String(library))) << library;

    {
        SCOPED_TRACE("the executable starts with nothing but its own prefix");
        QProcessEnvironment environment = testing::withoutDisplay(home.path());
        environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
        const ProcessRun version = testing::runToEnd(executable, {"--version"}, environment);
        EXPECT_EQ(version.exitCode, 0) << version.standardError.toStdString();
        EXPECT_TRUE(version.standardOutput.startsWith(QStringLiteral("Parlance " PARLANCE_VERSION " (build ")))
            << version.standardOutput.toStdString();

        // The engines it links come from the prefix, not from the build tree.
        const ProcessRun linked = testing::runToEnd(QStringLiteral("ldd"), {executable}, environment);
        ASSERT_EQ(linked.exitCode, 0);
        // Lines read "libparlance_whisper.so => /prefix/bin/../lib/parlance/libparlance_whisper.so (0x...)".
        const QString engineFolder = QFileInfo(engineDir).canonicalFilePath();
        int engines = 0;
        for (const QString& line : linked.standardOutput.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("libparlance_")))
                continue;
            ++engines;
            const QString found = line.section(QLatin1String(" => "), 1).section(QLatin1String(" ("), 0, 0);
            EXPECT_EQ(QFileInfo(found).canonicalPath(), engineFolder) << line.toStdString();
        }
        EXPECT_GE(engines, 1) << linked.standardOutput.toStdString();
    }

    const QString dataDir = prefix.filePath(QStringLiteral(PARLANCE_INSTALL_DATADIR));
    {
        SCOPED_TRACE("the desktop entry");
        const QString entry = dataDir + QStringLiteral("/applications/parlance.desktop");
        const ProcessRun validated = runTool(QStringLiteral("desktop-file-validate"), {entry});
        EXPECT_EQ(validated.exitCode, 0);
        EXPECT_EQ(validated.standardOutput + validated.standardError, QString());
        const QString text = readText(entry);
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\"\n").arg(executable))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=parlance\n")));
    }
    {
        SCOPED_TRACE("the icon in the hicolor theme");
        EXPECT_EQ(rootElementOf(dataDir + QStringLiteral("/icons/hicolor/scalable/apps/parlance.svg")), "svg");
    }
    {
        SCOPED_TRACE("the AppStream metainfo");
        const QString metainfo = dataDir + QStringLiteral("/metainfo/com.quorvane.parlance.metainfo.xml");
        const ProcessRun validated = runTool(QStringLiteral("appstreamcli"), {"validate", "--no-net", "--pedantic", metainfo});
        EXPECT_EQ(validated.exitCode, 0) << validated.standardOutput.toStdString();
        EXPECT_TRUE(readText(metainfo).contains(QStringLiteral("<release version=\"" PARLANCE_VERSION "\"")));
    }
}

} // namespace
} // namespace parlance
