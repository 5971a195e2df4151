#pragma once

#include "platform/HotKeys.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace parlance {

// Ctrl and Escape read from the keyboards' event devices (/dev/input/event*), which members of the
// `input` group may read: the one way to see the trigger key over every window of a Wayland
// desktop whose compositor reports no taps. It only looks: Escape still reaches the window in
// front. The devices are read without blocking, as their events arrive; a keyboard plugged in
// later is read from then on.
class HotKeysEvdev final : public HotKeys {
public:
    // Whether the event device at a path is a keyboard this user may read.
    using KeyboardTest = std::function<bool(const QString& path)>;

    // Reads the keyboards among the event* devices of `folder`.
    explicit HotKeysEvdev(QString folder = QStringLiteral("/dev/input"), KeyboardTest isKeyboard = isReadableKeyboard,
                          QObject* parent = nullptr);
    ~HotKeysEvdev() override;

    // False when no device could be opened; the folder is watched for keyboards either way.
    bool start() override;
    void stop() override;
    // Escape is reported while "grabbed"; nothing is taken from the other applications.
    int setEscapeGrabbed(bool grabbed) override;

    // A device with letters as well as Ctrl (a mouse or a power button has neither).
    static bool isReadableKeyboard(const QString& path);
    // Whether this user is a member of the `input` group.
    static bool userInInputGroup();

private:
    struct Device {
        QString path;
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray pending; // the start of an event not read whole yet
        bool gone = false;
    };

    // Opens the keyboards of the folder not open yet and lets go of those unplugged; the
    // number opened.
    int scan();
    void read(Device& device);
    void handleKey(int fd, unsigned short code, int value);
    void close(Device& device);

    QString folder_;
    KeyboardTest isKeyboard_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::vector<std::unique_ptr<Device>> devices_;
    QSet<quint64> ctrlKeysDown_; // (device, key code) of each Ctrl key held
    bool escapeReported_ = false;
};

} // namespace parlance
