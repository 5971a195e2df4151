#include "core/HostLookup.h"

#include "core/DebugLog.h"
#include "core/QuitToken.h"

#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace parlance {

namespace {

// Shared by the waiting caller and the look-up thread, which may outlive the caller's wait.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable_any answered;
    bool done = false;
    HostAddresses result;
};

} // namespace

HostAddresses resolveWithSystem(const QString& host)
{
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return {{}, QStringLiteral("%1 is not a valid host name").arg(host)};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const int code = getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (code != 0)
        return {{}, QStringLiteral("%1 cannot be looked up: %2").arg(host, QString::fromLocal8Bit(gai_strerror(code)))};
    HostAddresses result;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !result.addresses.contains(address))
            result.addresses.append(address);
    }
    freeaddrinfo(list);
    if (result.addresses.isEmpty())
        result.error = QStringLiteral("%1 has no address").arg(host);
    return result;
}

HostAddresses lookUpHost(const QString& host, std::stop_token stop)
{
    return lookUpHost(host, std::move(stop), resolveWithSystem);
}

HostAddresses lookUpHost(const QString& host, std::stop_token stop, const HostResolver& chosenResolver,
                         std::chrono::steady_clock::time_point deadline)
{
    const HostResolver resolver = chosenResolver ? chosenResolver : HostResolver(resolveWithSystem);
    const QHostAddress literal(host);
    if (!literal.isNull())
        return {{literal}, {}};
    debugLog(QStringLiteral("Looking up ") + host);
    const auto pending = std::make_shared<PendingLookup>();
    std::thread([pending, host, resolver] {
        HostAddresses result = resolver(host);
        {
            const std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
        }
        pending->answered.notify_all();
    }).detach();

    std::stop_source waitEnds;
    const auto endWait = [&waitEnds] { waitEnds.request_stop(); };
    const std::stop_callback onStop(stop, endWait);
    const std::stop_callback onQuit(quitToken(), endWait);
    std::unique_lock lock(pending->mutex);
    if (pending->answered.wait_until(lock, waitEnds.get_token(), deadline, [&] { return pending->done; }))
        return pending->result;
    if (waitEnds.stop_requested())
        return {{}, QStringLiteral("the look-up of %1 was cancelled").arg(host), true};
    return {{}, QStringLiteral("the look-up of %1 took too long").arg(host)};
}

QNetworkRequest requestToAddress(const QNetworkRequest& request, const QHostAddress& address)
{
    const QUrl url = request.url();
    if (!QHostAddress(url.host()).isNull())
        return request;
    QByteArray hostHeader = QUrl::toAce(url.host());
    if (url.host().contains(QLatin1Char(':')))
        hostHeader = '[' + url.host().toLatin1() + ']';
    if (url.port() != -1)
        hostHeader += ':' + QByteArray::number(url.port());
    QUrl direct = url;
    QHostAddress plain = address;
    plain.setScopeId({});
    direct.setHost(plain.toString());
    QNetworkRequest sent = request;
    sent.setUrl(direct);
    sent.setRawHeader("Host", hostHeader);
    sent.setPeerVerifyName(url.host());
    // HTTP/2 would name the server by the address in the URL instead of the Host header.
    sent.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return sent;
}

bool neverConnected(const QNetworkReply& reply)
{
    return reply.error() == QNetworkReply::ConnectionRefusedError || reply.error() == QNetworkReply::UnknownNetworkError;
}

} // namespace parlance
