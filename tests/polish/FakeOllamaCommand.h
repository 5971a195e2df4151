#pragma once

#include "ProcessRun.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

namespace parlance::testing {

// The fake `ollama` command of these tests (fake-ollama/ollama) on this process's search path,
// which the processes it starts inherit. Every call of the command is recorded. The changed
// environment variables get their values back when this object goes.
class FakeOllamaCommand final {
public:
    enum class Pull { succeed, fail, flood, shout, hang };

    FakeOllamaCommand()
    {
        set("FAKE_OLLAMA_CALLS", QFile::encodeName(callsFile()));
        set("FAKE_OLLAMA_PIDS", QFile::encodeName(pidsFile()));
    }

    ~FakeOllamaCommand()
    {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }

    FakeOllamaCommand(const FakeOllamaCommand&) = delete;
    FakeOllamaCommand& operator=(const FakeOllamaCommand&) = delete;

    // Makes "ollama pull" end as `pull`; with `installed` false the search path holds no
    // `ollama` at all.
    void install(Pull pull, bool installed = true)
    {
        set("PATH", installed ? QByteArray(PARLANCE_FAKE_OLLAMA_DIR ":/usr/bin:/bin") : QFile::encodeName(emptyFolder_.path()));
        static const std::map<Pull, QByteArray> names{{Pull::succeed, "succeed"}, {Pull::fail, "fail"},
                                                      {Pull::flood, "flood"}, {Pull::shout, "shout"},
                                                      {Pull::hang, "hang"}};
        set("FAKE_OLLAMA_PULL", names.at(pull));
    }

    // The argument lists of the calls so far.
    QList<QStringList> calls() const
    {
        QFile file(callsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QList<QStringList> result;
        while (!lines.isEmpty() && !lines.constFirst().isEmpty()) {
            const int count = lines.takeFirst().toInt();
            result.append(lines.mid(0, count));
            lines = lines.mid(count);
        }
        return result;
    }

    // The process ids a hanging pull wrote: its own and its child's.
    QList<qint64> pids() const { return processIdsIn(pidsFile()); }

private:
    QString callsFile() const { return folder_.filePath(QStringLiteral("calls")); }
    QString pidsFile() const { return folder_.filePath(QStringLiteral("pids")); }

    void set(const char* name, const QByteArray& value)
    {
        if (saved_.find(name) == saved_.end())
            saved_.emplace(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value);
    }

    QTemporaryDir folder_;
    QTemporaryDir emptyFolder_;
    std::map<QByteArray, QByteArray> saved_;
};

} // namespace parlance::testing
