#include "platform/linux/ClipboardDataControl.h"

#include "core/DebugLog.h"
#include "platform/linux/WaylandConnection.h"

#include "wlr-data-control-unstable-v1-client.h"

#include <QStringList>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace parlance {

namespace {

// The types Parlance serves its text as, the Wayland one first; X11 applications ask for the
// older names through XWayland.
const QStringList textTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                               QStringLiteral("UTF8_STRING"), QStringLiteral("TEXT"), QStringLiteral("STRING")};

// The clipboard is small text; a reader that takes longer than this has stopped reading.
constexpr int transferTimeoutMs = 1000;

// Waits until `fd` is ready for `events`; false at the deadline.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd descriptor{fd, events, 0};
    return left.count() > 0 && poll(&descriptor, 1, int(left.count())) > 0;
}

void writeAll(int fd, const QByteArray& bytes)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(transferTimeoutMs);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count > 0)
            written += count;
        else if (count < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else if (!waitFor(fd, POLLOUT, deadline))
            break;
    }
    if (written < bytes.size())
        debugLog(QStringLiteral("Clipboard: a reader took only %1 of %2 bytes").arg(written).arg(bytes.size()));
    close(fd);
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(transferTimeoutMs);
    char buffer[4096];
    while (waitFor(fd, POLLIN, deadline)) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            bytes.append(buffer, count);
        else if (count == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    close(fd);
    return bytes;
}

} // namespace

struct ClipboardDataControl::Selection {
    ClipboardDataControl* owner = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    zwlr_data_control_source_v1* source = nullptr;
    QByteArray sourceBytes;
    zwlr_data_control_offer_v1* offer = nullptr; // the current selection, whoever owns it

    static QStringList* typesOf(zwlr_data_control_offer_v1* offer)
    {
        return static_cast<QStringList*>(zwlr_data_control_offer_v1_get_user_data(offer));
    }
    static void destroyOffer(zwlr_data_control_offer_v1* offer)
    {
        delete typesOf(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    static void offerType(void*, zwlr_data_control_offer_v1* offer, const char* type)
    {
        typesOf(offer)->append(QString::fromUtf8(type));
    }
    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        static constexpr zwlr_data_control_offer_v1_listener listener = {&Selection::offerType};
        zwlr_data_control_offer_v1_add_listener(offer, &listener, new QStringList);
    }
    static void selectionChanged(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Selection*>(data);
        if (self->offer)
            destroyOffer(self->offer);
        self->offer = offer;
    }
    static void finished(void* data, zwlr_data_control_device_v1* device)
    {
        auto* self = static_cast<Selection*>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->device = nullptr;
        debugLog(QStringLiteral("Clipboard: the compositor withdrew the data-control device"));
    }
    static void primarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        if (offer)
            destroyOffer(offer);
    }

    static void send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
    {
        writeAll(fd, static_cast<Selection*>(data)->sourceBytes);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<Selection*>(data);
        zwlr_data_control_source_v1_destroy(source);
        if (source != self->source)
            return;
        self->source = nullptr;
        const QMutexLocker lock(&self->owner->mutex_);
        self->owner->owned_.reset();
    }

    void createDevice(WaylandConnection& wayland)
    {
        static constexpr zwlr_data_control_device_v1_listener listener = {
            &Selection::dataOffer, &Selection::selectionChanged, &Selection::finished, &Selection::primarySelection};
        device = zwlr_data_control_manager_v1_get_data_device(wayland.dataControlManager(), wayland.seat());
        zwlr_data_control_device_v1_add_listener(device, &listener, this);
    }

    void own(WaylandConnection& wayland, const QByteArray& bytes)
    {
        static constexpr zwlr_data_control_source_v1_listener listener = {&Selection::send, &Selection::cancelled};
        if (!device)
            return;
        // The source before is cancelled by the compositor, and destroyed then.
        source = zwlr_data_control_manager_v1_create_data_source(wayland.dataControlManager());
        sourceBytes = bytes;
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const QString& type : textTypes)
            zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
        zwlr_data_control_device_v1_set_selection(device, source);
    }

    // The read end of a pipe the owner of the selection writes its text into; -1 without one.
    int receive() const
    {
        if (!offer)
            return -1;
        const QStringList* types = typesOf(offer);
        for (const QString& type : textTypes) {
            if (!types->contains(type))
                continue;
            int pipe[2];
            if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return -1;
            zwlr_data_control_offer_v1_receive(offer, type.toUtf8().constData(), pipe[1]);
            close(pipe[1]); // the request carries a copy
            return pipe[0];
        }
        return -1;
    }

    void destroy()
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
        if (offer)
            destroyOffer(offer);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
    }
};

ClipboardDataControl::ClipboardDataControl(std::shared_ptr<WaylandConnection> wayland)
    : wayland_(std::move(wayland))
    , selection_(std::make_unique<Selection>())
{
    selection_->owner = this;
    wayland_->post([wayland = wayland_.get(), selection = selection_.get()] { selection->createDevice(*wayland); });
}

ClipboardDataControl::~ClipboardDataControl()
{
    // The connection's thread must be done with the objects before they go.
    if (!wayland_->run([selection = selection_.get()] { selection->destroy(); }))
        (void)selection_.release(); // still in use over there; leaked rather than freed under it
}

QString ClipboardDataControl::text() const
{
    {
        const QMutexLocker lock(&mutex_);
        if (owned_)
            return *owned_;
    }
    // Shared: a late job still has somewhere to write.
    const auto fd = std::make_shared<std::atomic<int>>(-1);
    if (!wayland_->run([fd, selection = selection_.get()] { *fd = selection->receive(); }) || *fd < 0)
        return {};
    return QString::fromUtf8(readAll(*fd));
}

void ClipboardDataControl::setText(const QString& text)
{
    {
        const QMutexLocker lock(&mutex_);
        owned_ = text;
    }
    debugLog(QStringLiteral("Clipboard: set through the compositor's data control (%1 characters)").arg(text.size()));
    wayland_->post([wayland = wayland_.get(), selection = selection_.get(), bytes = text.toUtf8()] {
        selection->own(*wayland, bytes);
    });
}

} // namespace parlance
