#pragma once

#include "platform/HotKeys.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace parlance {

// Ctrl and Escape read from the keyboards' event devices (/dev/input/event*), which members of the
// `input` group may read: the one way to see the trigger key over every window of a Wayland
// desktop whose compositor reports no taps. It only looks: Escape still reaches the window in
// front. The devices are read without blocking, as their events arrive.
class HotKeysEvdev final : public HotKeys {
public:
    // `devices`: the event devices to read; the keyboards of /dev/input when empty.
    explicit HotKeysEvdev(QStringList devices = {}, QObject* parent = nullptr);
    ~HotKeysEvdev() override;

    // False when no device could be opened.
    bool start() override;
    void stop() override;
    // Escape is reported while "grabbed"; nothing is taken from the other applications.
    int setEscapeGrabbed(bool grabbed) override;

    // The keyboards among /dev/input/event* that this user may read.
    static QStringList keyboardDevices();
    // Whether this user is a member of the `input` group.
    static bool userInInputGroup();

private:
    struct Device {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray pending; // the start of an event not read whole yet
    };

    void read(Device& device);
    void handleKey(int fd, unsigned short code, int value);

    QStringList requested_;
    std::vector<std::unique_ptr<Device>> devices_;
    QSet<quint64> ctrlKeysDown_; // (device, key code) of each Ctrl key held
    bool escapeReported_ = false;
};

} // namespace parlance
