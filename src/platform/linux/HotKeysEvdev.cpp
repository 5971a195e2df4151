#include "platform/linux/HotKeysEvdev.h"

#include "core/DebugLog.h"

#include <QDir>
#include <QFile>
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

HotKeysEvdev::HotKeysEvdev(QStringList devices, QObject* parent)
    : HotKeys(parent)
    , requested_(std::move(devices))
{
}

HotKeysEvdev::~HotKeysEvdev()
{
    stop();
}

bool HotKeysEvdev::start()
{
    stop();
    const QStringList paths = requested_.isEmpty() ? keyboardDevices() : requested_;
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            debugLog(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
            continue;
        }
        auto device = std::make_unique<Device>();
        device->fd = fd;
        device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Device* watched = device.get();
        connect(device->notifier.get(), &QSocketNotifier::activated, this, [this, watched] { read(*watched); });
        devices_.push_back(std::move(device));
    }
    debugLog(QStringLiteral("Reading Ctrl from %1 keyboard device(s)").arg(devices_.size()));
    return !devices_.empty();
}

void HotKeysEvdev::stop()
{
    for (const auto& device : devices_) {
        device->notifier.reset();
        ::close(device->fd);
    }
    devices_.clear();
    ctrlKeysDown_.clear();
    escapeReported_ = false;
}

int HotKeysEvdev::setEscapeGrabbed(bool grabbed)
{
    escapeReported_ = grabbed;
    return 0;
}

QStringList HotKeysEvdev::keyboardDevices()
{
    QStringList keyboards;
    const QDir folder(QStringLiteral("/dev/input"));
    for (const QString& name : folder.entryList({QStringLiteral("event*")}, QDir::System)) {
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        // A keyboard has letters as well as Ctrl; a mouse or a power button has neither.
        if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 && hasBit(keys, KEY_LEFTCTRL) && hasBit(keys, KEY_A))
            keyboards << path;
        ::close(fd);
    }
    return keyboards;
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
