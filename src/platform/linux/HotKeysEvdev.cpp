#include "platform/linux/HotKeysEvdev.h"

#include "core/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace parlance {
namespace {

constexpr int keyReleased = 0;
constexpr int keyPressed = 1; // 2 is the key's repeat

bool hasBit(const unsigned char* bits, int bit)
{
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

} // namespace

HotKeysEvdev::HotKeysEvdev(QString folder, KeyboardTest isKeyboard, QObject* parent)
    : HotKeys(parent)
    , folder_(std::move(folder))
    , isKeyboard_(std::move(isKeyboard))
{
}

HotKeysEvdev::~HotKeysEvdev()
{
    stop();
}

bool HotKeysEvdev::start()
{
    stop();
    watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{folder_});
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        if (const int opened = scan())
            debugLog(QStringLiteral("Reading Ctrl from %1 more keyboard device(s)").arg(opened));
    });
    scan();
    debugLog(QStringLiteral("Reading Ctrl from %1 keyboard device(s)").arg(devices_.size()));
    return !devices_.empty();
}

int HotKeysEvdev::scan()
{
    int opened = 0;
    const QDir folder(folder_);
    const QStringList present = folder.entryList({QStringLiteral("event*")}, QDir::System);
    std::erase_if(devices_, [&](const std::unique_ptr<Device>& device) {
        if (!device->gone && present.contains(QFileInfo(device->path).fileName()))
            return false;
        close(*device);
        return true;
    });
    for (const QString& name : present) {
        const QString path = folder.filePath(name);
        const bool open = std::any_of(devices_.begin(), devices_.end(),
                                      [&](const std::unique_ptr<Device>& device) { return device->path == path; });
        if (open || !isKeyboard_(path))
            continue;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            debugLog(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
            continue;
        }
        auto device = std::make_unique<Device>();
        device->path = path;
        device->fd = fd;
        device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Device* watched = device.get();
        connect(device->notifier.get(), &QSocketNotifier::activated, this, [this, watched] { read(*watched); });
        devices_.push_back(std::move(device));
        ++opened;
    }
    return opened;
}

void HotKeysEvdev::close(Device& device)
{
    device.notifier.reset();
    if (device.fd >= 0)
        ::close(device.fd);
    device.fd = -1;
}

void HotKeysEvdev::stop()
{
    watcher_.reset();
    for (const auto& device : devices_)
        close(*device);
    devices_.clear();
    ctrlKeysDown_.clear();
    escapeReported_ = false;
}

int HotKeysEvdev::setEscapeGrabbed(bool grabbed)
{
    escapeReported_ = grabbed;
    return 0;
}

bool HotKeysEvdev::isReadableKeyboard(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    const bool keyboard =
        ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 && hasBit(keys, KEY_LEFTCTRL) && hasBit(keys, KEY_A);
    ::close(fd);
    return keyboard;
}

bool HotKeysEvdev::userInInputGroup()
{
    const group* input = ::getgrnam("input");
    if (!input)
        return false;
    if (::getegid() == input->gr_gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) < 0)
        return false;
    return std::find(groups.begin(), groups.end(), input->gr_gid) != groups.end();
}

void HotKeysEvdev::read(Device& device)
{
    char buffer[64 * sizeof(input_event)];
    const ssize_t got = ::read(device.fd, buffer, sizeof buffer);
    if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // Unplugged (ENODEV) or closed: its keys count as released.
            debugLog(QStringLiteral("A keyboard device went away"));
            device.notifier->setEnabled(false);
            device.gone = true;
            const qsizetype held = ctrlKeysDown_.size();
            ctrlKeysDown_.removeIf([fd = quint64(quint32(device.fd))](quint64 key) { return key >> 16 == fd; });
            if (ctrlKeysDown_.size() != held)
                emit modifierFlagsChanged(!ctrlKeysDown_.isEmpty());
        }
        return;
    }
    device.pending.append(buffer, got);
    const qsizetype whole = device.pending.size() / qsizetype(sizeof(input_event));
    for (qsizetype i = 0; i < whole; ++i) {
        input_event event;
        memcpy(&event, device.pending.constData() + i * qsizetype(sizeof(input_event)), sizeof event);
        if (event.type == EV_KEY)
            handleKey(device.fd, event.code, event.value);
    }
    device.pending.remove(0, whole * qsizetype(sizeof(input_event)));
}

void HotKeysEvdev::handleKey(int fd, unsigned short code, int value)
{
    if (code == KEY_ESC) {
        if (value == keyPressed && escapeReported_)
            emit escapePressed();
        return;
    }
    if (code != KEY_LEFTCTRL && code != KEY_RIGHTCTRL)
        return;
    const quint64 key = (quint64(quint32(fd)) << 16) | code;
    if (value == keyPressed)
        ctrlKeysDown_.insert(key);
    else if (value == keyReleased)
        ctrlKeysDown_.remove(key);
    else
        return;
    emit modifierFlagsChanged(!ctrlKeysDown_.isEmpty());
}

} // namespace parlance
