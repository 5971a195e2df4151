#pragma once

#include <QTemporaryDir>

namespace parlance {

// A settings file in a folder of its own that disappears with this object.
class TemporarySettingsLocation final {
public:
    QString filePath() const { return folder_.filePath(QStringLiteral("parlance.conf")); }
    QString folderPath() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

} // namespace parlance
