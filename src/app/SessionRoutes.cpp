#include "app/SessionRoutes.h"

#include "core/MainThread.h"
#include "platform/linux/WaylandConnection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

namespace parlance {

namespace {

constexpr int portalQueryTimeoutMs = 2000;

bool sessionBusOffersRemoteDesktop()
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << QStringLiteral("org.freedesktop.portal.RemoteDesktop") << QStringLiteral("version");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(question, QDBus::Block, portalQueryTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

} // namespace

SessionRoutes probeSessionRoutes(const DesktopSession& session)
{
    SessionRoutes probed;
    if (session.type == DesktopSession::Type::wayland) {
        probed.wayland = WaylandConnection::open();
        if (probed.wayland) {
            probed.offers.dataControl = probed.wayland->offersDataControl();
            probed.offers.virtualKeyboard = probed.wayland->offersVirtualKeyboard();
        }
        probed.offers.remoteDesktopPortal = sessionBusOffersRemoteDesktop();
    }
    probed.routes = chooseInsertionRoutes(session, probed.offers);
    return probed;
}

SessionRoutesProbe::SessionRoutesProbe(const DesktopSession& session, Probe probe)
    : thread_(QThread::create([this, session, probe = std::move(probe)] {
        const SessionRoutes routes = probe(session);
        runQueued(this, [this, routes] { emit known(routes); });
    }))
{
    thread_->setObjectName(QStringLiteral("session routes"));
    thread_->start();
}

SessionRoutesProbe::~SessionRoutesProbe()
{
    thread_->wait();
}

} // namespace parlance
