#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace parlance {

// The addresses of a host name, or why there are none.
struct HostAddresses {
    QList<QHostAddress> addresses; // empty on failure
    QString error;                 // empty unless the look-up failed
    bool cancelled = false;
};

// Looks a host name up with the system's resolver on a thread of its own and waits for the
// answer until `stop` or the application's quit is requested. The resolver cannot be
// interrupted and Qt waits for its own look-ups as the application object is destroyed, so a
// resolver that never answers would hold up the quit; here the waiting ends and the thread is
// left to finish unobserved. An address literal is returned as it stands.
HostAddresses lookUpHost(const QString& host, std::stop_token stop);

// The same with another resolver (for tests; none is the system's), which runs on the look-up's
// own thread, and a time after which the look-up fails.
using HostResolver = std::function<HostAddresses(const QString& host)>;
HostAddresses lookUpHost(const QString& host, std::stop_token stop, const HostResolver& resolver,
                         std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The system resolver, blocking the calling thread.
HostAddresses resolveWithSystem(const QString& host);

// `request` sent to `address`, one of its host's addresses, so that Qt looks no name up itself:
// the name still goes in the Host header and is checked against the server's certificate. A
// request to an address stays as it is.
QNetworkRequest requestToAddress(const QNetworkRequest& request, const QHostAddress& address);

// Whether `reply` failed before it reached a server (refused, no route), so that another address
// of the host may take the request, which no server has seen.
bool neverConnected(const QNetworkReply& reply);

} // namespace parlance
