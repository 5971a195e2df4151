#pragma once

#include <QStringList>

namespace parlance::testing {

// Collects the debug-log messages written from its creation on (without their time stamps).
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();

    QStringList messages() const;
    bool contains(const QString& message) const;

private:
    QString previousPath_;
    QString path_;
};

} // namespace parlance::testing
