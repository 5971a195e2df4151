#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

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

// The same with another resolver (for tests); it runs on the look-up's own thread.
using HostResolver = std::function<HostAddresses(const QString& host)>;
HostAddresses lookUpHost(const QString& host, std::stop_token stop, const HostResolver& resolver);

// The system resolver, blocking the calling thread.
HostAddresses resolveWithSystem(const QString& host);

} // namespace parlance
