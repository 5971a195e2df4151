#include "platform/linux/SwayFocus.h"

#include "core/DebugLog.h"
#include "platform/linux/WaylandActivation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

namespace parlance {

namespace {

constexpr QByteArrayView magic = "i3-ipc";
constexpr qsizetype headerSize = 6 + 8;
constexpr quint32 subscribe = 2;
constexpr quint32 getTree = 4;
constexpr quint32 workspaceEvent = 0x80000000;
constexpr quint32 windowEvent = 0x80000003;

} // namespace

namespace sway_focus {

std::optional<std::pair<quint32, QByteArray>> takeMessage(QByteArray* buffer)
{
    if (buffer->size() < headerSize)
        return std::nullopt;
    // The protocol's numbers are in the host's byte order.
    const quint32 length = qFromUnaligned<quint32>(buffer->constData() + magic.size());
    const quint32 type = qFromUnaligned<quint32>(buffer->constData() + magic.size() + 4);
    if (buffer->size() < headerSize + qsizetype(length))
        return std::nullopt;
    QByteArray payload = buffer->mid(headerSize, length);
    buffer->remove(0, headerSize + length);
    return std::pair{type, std::move(payload)};
}

std::optional<SwayWindow> windowOf(const QJsonObject& node)
{
    // Views carry their process; containers, workspaces and outputs do not.
    const qint64 pid = node.value(QStringLiteral("pid")).toInteger();
    if (pid <= 0)
        return std::nullopt;
    return SwayWindow{pid, node.value(QStringLiteral("app_id")).toString(),
                      node.value(QStringLiteral("name")).toString(),
                      node.value(QStringLiteral("shell")).toString() == u"xwayland"};
}

std::optional<SwayWindow> focusedWindow(const QJsonObject& tree)
{
    if (tree.value(QStringLiteral("focused")).toBool())
        return windowOf(tree);
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")})
        for (const QJsonValue child : tree.value(children).toArray())
            if (const std::optional<SwayWindow> window = focusedWindow(child.toObject()))
                return window;
    return std::nullopt;
}

AppRef applicationOf(const SwayWindow& window, const QString& processName)
{
    const QString name = window.appId.isEmpty() ? processName : window.appId;
    AppRef app{window.pid, name, name};
    app.waylandNative = !window.xwayland;
    return app;
}

} // namespace sway_focus

std::optional<AppRef> nativeFrontApplication(const CompositorFocus& compositor,
                                             const std::optional<AppRef>& accessibilityFocus)
{
    if (!compositor.followed)
        return accessibilityFocus && accessibilityFocus->waylandNative ? accessibilityFocus : std::nullopt;
    // An XWayland window in front is X11's to report.
    if (!compositor.window || !compositor.window->waylandNative)
        return std::nullopt;
    if (accessibilityFocus && accessibilityFocus->pid == compositor.window->pid) {
        AppRef app = *accessibilityFocus;
        app.waylandNative = true;
        return app;
    }
    return compositor.window;
}

SwayFocus::SwayFocus(QString socketPath)
    : socketPath_(std::move(socketPath))
{
}

SwayFocus::~SwayFocus() = default;

void SwayFocus::start()
{
    socket_ = new QLocalSocket(this);
    connect(socket_, &QLocalSocket::connected, this, [this] {
        // Subscribed before the tree is asked for: no change between the two goes unseen.
        socket_->write(wayland_activation::swayMessage(subscribe, R"(["window", "workspace"])"));
        askForTree();
    });
    connect(socket_, &QLocalSocket::readyRead, this, &SwayFocus::readMessages);
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        debugLog(QStringLiteral("Focus (sway): the IPC socket failed (%1); the focus comes from the accessibility "
                                "bus alone")
                     .arg(socket_->errorString()));
        emit lost();
    });
    socket_->connectToServer(socketPath_);
}

void SwayFocus::askForTree()
{
    socket_->write(wayland_activation::swayMessage(getTree, {}));
}

void SwayFocus::readMessages()
{
    received_ += socket_->readAll();
    if (received_.size() >= magic.size() && !received_.startsWith(magic)) {
        debugLog(QStringLiteral("Focus (sway): the IPC socket sent something else than sway's messages"));
        socket_->abort();
        return;
    }
    while (const std::optional<std::pair<quint32, QByteArray>> message = sway_focus::takeMessage(&received_))
        handle(message->first, message->second);
}

void SwayFocus::handle(quint32 type, const QByteArray& payload)
{
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    std::optional<SwayWindow> focused;
    if (type == getTree) {
        focused = sway_focus::focusedWindow(object);
    } else if (type == windowEvent) {
        const QString change = object.value(QStringLiteral("change")).toString();
        // A closed window or a workspace change may leave the focus on no window at all.
        if (change == u"close")
            askForTree();
        if (change != u"focus")
            return;
        focused = sway_focus::windowOf(object.value(QStringLiteral("container")).toObject());
    } else if (type == workspaceEvent) {
        askForTree();
        return;
    } else {
        return;
    }
    const std::optional<qint64> pid = focused ? std::optional(focused->pid) : std::nullopt;
    if (pid == focusedPid_)
        return;
    focusedPid_ = pid;
    if (focused)
        emit windowFocused(*focused);
    else
        emit noWindowFocused();
}

} // namespace parlance
