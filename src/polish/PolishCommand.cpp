#include "polish/PolishCommand.h"

#include "core/SettingsStore.h"
#include "polish/TextPolisher.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace parlance {

namespace {

int usageError(const QString& message)
{
    QTextStream(stderr) << "parlance polish: " << message << '\n';
    return 2;
}

template <typename Value>
QString rawValueList(const QList<Value>& values)
{
    QStringList names;
    for (Value value : values)
        names.append(rawValue(value));
    return names.join(QStringLiteral(", "));
}

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    // The line break a shell pipe leaves at the end is no part of the dictation.
    return QString::fromUtf8(input.readAll()).remove(QRegularExpression(QStringLiteral("[\\r\\n]+$")));
}

} // namespace

int runPolishCommand(const QStringList& arguments, const QString& settingsFilePath, PolishServices services)
{
    QCommandLineParser parser;
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("polish style"), QStringLiteral("MODE"));
    const QCommandLineOption providerOption(QStringLiteral("provider"), QStringLiteral("back-end"),
                                            QStringLiteral("PROVIDER"));
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("application dictated into"),
                                       QStringLiteral("NAME"));
    parser.addOptions({modeOption, providerOption, appOption});
    if (!parser.parse(QStringList{QStringLiteral("parlance polish")} + arguments))
        return usageError(parser.errorText());

    std::optional<PolishMode> mode;
    if (parser.isSet(modeOption)) {
        mode = polishModeFromRawValue(parser.value(modeOption));
        if (!mode)
            return usageError(QStringLiteral("unknown mode \"%1\"; valid modes: %2")
                                  .arg(parser.value(modeOption), rawValueList(allPolishModes())));
    }
    std::optional<PolishProvider> provider;
    if (parser.isSet(providerOption)) {
        provider = polishProviderFromRawValue(parser.value(providerOption));
        if (!provider)
            return usageError(QStringLiteral("unknown provider \"%1\"; valid providers: %2")
                                  .arg(parser.value(providerOption), rawValueList(allPolishProviders())));
    }
    const QString text = parser.positionalArguments().isEmpty() ? readStandardInput()
                                                                : parser.positionalArguments().join(QLatin1Char(' '));
    if (text.isEmpty())
        return usageError(QStringLiteral("no text to polish; give it as an argument or on standard input"));

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return usageError(QStringLiteral("cannot create a temporary folder: ") + scratch.errorString());
    QString error;
    const std::unique_ptr<SettingsStore> scratchSettings =
        SettingsStore::scratchCopy(settingsFilePath, scratch.path(), &error);
    if (!scratchSettings)
        return usageError(error);
    SettingsStore& settings = *scratchSettings;

    const QString appName = parser.value(appOption);
    services.frontmostAppName = [appName] { return appName; };
    TextPolisher polisher(settings, std::move(services), TextPolisher::Options{.preparesBackends = false});
    polisher.setEnabled(true);
    if (mode)
        polisher.setPolishMode(*mode);
    if (provider)
        polisher.setPolishProvider(*provider);

    QEventLoop loop;
    std::optional<QString> result;
    polisher.polish(text, &loop, [&](const QString& polished) {
        result = polished;
        loop.quit();
    });
    if (!result)
        loop.exec();
    QTextStream(stdout) << *result << '\n';
    return 0;
}

} // namespace parlance
