#include "app/CommandLine.h"

#include "core/BuildInfo.h"
#include "core/DebugLog.h"
#include "app/Diagnosis.h"
#include "app/ModelsCommand.h"
#include "app/PolishServicesFactory.h"
#include "app/SingleInstance.h"
#include "core/SettingsStore.h"
#include "platform/linux/AudioInputPulse.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemRecognizerPocketSphinx.h"
#include "polish/PolishCommand.h"
#include "records/RecordsCommands.h"
#include "speech/TranscribeCommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace parlance {

namespace {

struct Command {
    QString name;
    QString synopsis;
    QString summary;
    std::function<int(const QStringList& arguments)> run;
};

// Each headless mode is one entry; the application's own stores and engines do the work.
QList<Command> commands()
{
    static const SystemClock clock;
    return {
        {QStringLiteral("history"), QStringLiteral("history [--clear]"),
         QStringLiteral("list recent dictations, newest first; --clear empties the list"),
         [](const QStringList& arguments) { return runHistoryCommand(arguments, clock); }},
        {QStringLiteral("vocabulary"), QStringLiteral("vocabulary [list|add WORD|remove WORD|clear]"),
         QStringLiteral("show or edit the custom vocabulary"),
         [](const QStringList& arguments) { return runVocabularyCommand(arguments); }},
        {QStringLiteral("stats"), QStringLiteral("stats"),
         QStringLiteral("show the usage statistics"),
         [](const QStringList& arguments) { return runStatsCommand(arguments, clock); }},
        {QStringLiteral("transcribe"),
         QStringLiteral("transcribe [--model NAME] [--language CODE|auto] [--mode MODE] [--no-polish] [--app NAME] FILE"),
         QStringLiteral("turn an audio file into text as a dictation would and print it"),
         [](const QStringList& arguments) {
             SettingsStore settings;
             AudioInputPulse audioInput;
             SystemRecognizerPocketSphinx systemRecognizer;
             return runTranscribeCommand(arguments, settings.filePath(),
                                         {audioInput, systemRecognizer, createPolishServices(settings)});
         }},
        {QStringLiteral("polish"), QStringLiteral("polish [--mode MODE] [--provider PROVIDER] [--app NAME] TEXT"),
         QStringLiteral("polish TEXT (or standard input) once and print it; changes no setting"),
         [](const QStringList& arguments) {
             SettingsStore settings;
             return runPolishCommand(arguments, settings.filePath(), createPolishServices(settings));
         }},
        {QStringLiteral("models"), QStringLiteral("models [download whisper NAME | download llm]"),
         QStringLiteral("list the speech and language models, whether they are on disk and which speech models are "
                        "multilingual, or download one"),
         [](const QStringList& arguments) {
             SettingsStore settings;
             return runModelsCommand(arguments, settings);
         }},
    };
}

struct InstanceOption {
    const char* option;
    const char* method;
    const char* summary;
};

// The options that work the running Parlance from another program, such as a desktop's shortcut.
constexpr InstanceOption instanceOptions[] = {
    {"--tap", "Tap", "one tap of the trigger key in the running Parlance (two quick ones start)"},
    {"--toggle", "Toggle", "start a dictation in the running Parlance, or stop the one recording"},
    {"--cancel", "Cancel", "cancel the running Parlance's dictation, as Escape does"},
    {"--escape", "Escape", "Escape pressed, as a desktop's key binding reports it (cancels as well)"},
};

int callRunningInstance(const InstanceOption& option, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    switch (SingleInstance::callRunningInstance(QString::fromLatin1(option.method))) {
    case SingleInstance::Answer::answered:
        return 0;
    case SingleInstance::Answer::notRunning:
        std::fprintf(stderr, "parlance: Parlance is not running in this session; %s needs it running.\n",
                     option.option);
        return 1;
    case SingleInstance::Answer::noAnswer:
        std::fputs("parlance: the running Parlance did not answer.\n", stderr);
        return 1;
    case SingleInstance::Answer::noSessionBus:
        std::fprintf(stderr, "parlance: no session bus found (DBUS_SESSION_BUS_ADDRESS); %s reaches Parlance over it.\n",
                     option.option);
        return 1;
    }
    return 1;
}

QString versionLine()
{
    const BuildInfo build = BuildInfo::current();
    return QStringLiteral("%1 %2 (build %3, channel %4)")
        .arg(build.displayName, build.shortVersion, build.buildNumber, distributionChannel(build));
}

QString helpText()
{
    QString text;
    QTextStream out(&text);
    out << "Usage: parlance [--help | --version | --diagnose | --tap | --toggle | --cancel | --escape]\n"
        << "       parlance <command> [arguments]\n\n"
        << "Without arguments Parlance starts in the system tray of the desktop session:\n"
        << "double-tap Ctrl, speak, and the text lands in the application in front.\n";
    const QList<Command> all = commands();
    if (!all.isEmpty()) {
        out << "\nCommands:\n";
        for (const Command& command : all)
            out << "  " << command.synopsis.leftJustified(44) << ' ' << command.summary << '\n';
    }
    out << "\nOptions:\n"
        << "  --help     show this text\n"
        << "  --version  show the version\n"
        << "  --diagnose show how Parlance reaches other applications in this desktop session\n";
    for (const InstanceOption& option : instanceOptions)
        out << "  " << QString::fromLatin1(option.option).leftJustified(9) << "  " << option.summary << '\n';
    return text;
}

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> runCommandLine(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const QString first = QString::fromLocal8Bit(argv[1]);
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        print(stdout, versionLine() + QLatin1Char('\n'));
        return 0;
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        print(stdout, helpText());
        return 0;
    }
    if (first == QLatin1String("--diagnose"))
        return runDiagnose(argc, argv);
    for (const InstanceOption& option : instanceOptions)
        if (first == QLatin1String(option.option))
            return callRunningInstance(option, argc, argv);
    for (const Command& command : commands()) {
        if (command.name != first)
            continue;
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("parlance"));
        // Standard output holds only the command's result.
        DebugLog::setConsole(DebugLog::Console::StandardError);
        return command.run(application.arguments().mid(2));
    }
    print(stderr, QStringLiteral("parlance: unknown command or option \"%1\"\n\n").arg(first) + helpText());
    return 2;
}

} // namespace parlance
