#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace parlance {

// The installed applications' desktop files, read once: how a window's WM_CLASS or
// application id maps to a desktop-file id and a display name.
class DesktopFileIndex final {
public:
    struct Entry {
        QString id;   // file name without ".desktop"; sub-folders joined with '-'
        QString name; // Name in the user's language
    };

    // `folders` are the "applications" folders to read, most important first.
    explicit DesktopFileIndex(QStringList folders);

    // The entry for `desktopId` when it exists, else the one whose StartupWMClass or file
    // name matches the window class or instance.
    std::optional<Entry> find(const QString& desktopId, const QString& instance, const QString& windowClass);

private:
    void load();

    QStringList folders_;
    bool loaded_ = false;
    QHash<QString, Entry> byId_;          // lower-cased id
    QHash<QString, Entry> byWindowClass_; // lower-cased StartupWMClass
};

} // namespace parlance
