#pragma once

#include "core/HostLookup.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace parlance {

// What one JSON POST came back with: either a transport failure or the server's answer.
struct JsonPostAnswer {
    // Why no answer arrived (connection refused, time-out ...); empty when one did.
    QString transportError;
    // The HTTP status; none when an answer arrived that is not HTTP.
    std::optional<int> status;
    QByteArray body;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Posts `body` as "application/json" with `headers` and blocks until the answer arrives, no
// answer came within `timeout` or the application is about to quit. Runs an event loop of its
// own on the calling thread, which must not be the GUI thread. The host name is looked up with
// lookUpHost (`resolver`, none for the system's), which ends at quit, and each address asked in
// turn until one takes the request. Redirects are not followed, so headers such as a credential
// never travel to another address. Without a proxy when `direct` (for the local machine).
JsonPostAnswer postJson(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                        std::chrono::milliseconds timeout, bool direct = false, const HostResolver& resolver = {});

} // namespace parlance
