#include "TextFieldsProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

namespace parlance::testing {

namespace {

constexpr int answerTimeoutMs = 10000;

} // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TextFieldsProgram::TextFieldsProgram(Options options)
    : options_(std::move(options))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!options_.accessible) {
        // Without a session bus a Qt program never finds the accessibility bus; GTK has a switch.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        environment.insert("NO_AT_BRIDGE", "1");
        environment.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        environment.remove("GTK_MODULES");
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TextFieldsProgram::~TextFieldsProgram()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.write("{\"command\":\"quit\"}\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool TextFieldsProgram::start(QString* error)
{
    QStringList arguments{"--title", options_.title};
    if (options_.toolkit == Toolkit::Qt) {
        process_.start(QStringLiteral(PARLANCE_TEXT_FIELDS_QT), arguments);
    } else {
        if (options_.helperWindow)
            arguments.append("--helper");
        // Debian's gi modules load only in Debian's own interpreter.
        process_.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(PARLANCE_TEXT_FIELDS_GTK)} + arguments);
    }
    if (!process_.waitForStarted(10000)) {
        *error = QStringLiteral("could not start: ") + process_.errorString();
        return false;
    }
    const QJsonObject ready = command({});
    if (!ready.value("ready").toBool()) {
        *error = QStringLiteral("no ready message");
        return false;
    }
    pid_ = ready.value("pid").toInteger();
    return true;
}

QJsonObject TextFieldsProgram::command(const QJsonObject& command)
{
    if (!command.isEmpty())
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    QJsonObject reply;
    waitUntil(
        [&] {
            pending_ += process_.readAllStandardOutput();
            const qsizetype end = pending_.indexOf('\n');
            if (end < 0)
                return process_.state() == QProcess::NotRunning;
            reply = QJsonDocument::fromJson(pending_.left(end)).object();
            pending_.remove(0, end + 1);
            return true;
        },
        answerTimeoutMs);
    return reply;
}

void TextFieldsProgram::focus(Field field)
{
    command({{"command", "focus"}, {"field", fieldName(field)}});
}

void TextFieldsProgram::setText(Field field, const QString& text, qsizetype selectionStart, qsizetype selectionEnd)
{
    command({{"command", "set"},
             {"field", fieldName(field)},
             {"text", text},
             {"selectionStart", qint64(selectionStart)},
             {"selectionEnd", qint64(selectionEnd)}});
}

QString TextFieldsProgram::text(Field field)
{
    return read().value(fieldName(field)).toString();
}

void TextFieldsProgram::kill()
{
    process_.kill();
    process_.waitForFinished(3000);
}

} // namespace parlance::testing
