#pragma once

#include "platform/BuiltInModel.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace parlance {

// A built-in model whose availability and answer the test sets; records every request.
class FakeBuiltInModel final : public BuiltInModel {
public:
    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return QStringLiteral("switched off by the test"); }
    std::optional<QString> respond(const QString& instructions, const QString& prompt) override
    {
        QMutexLocker lock(&mutex_);
        requests.append(instructions + QStringLiteral("\n--\n") + prompt);
        return answer;
    }

    bool available = false;
    std::optional<QString> answer; // nothing: the request fails
    QStringList requests; // instructions, "--" line, prompt

private:
    mutable QMutex mutex_;
};

} // namespace parlance
