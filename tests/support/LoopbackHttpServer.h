#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

class QTcpSocket;

namespace parlance::testing {

// One request as the server received it; header names are lower case.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
    // Keeps the connection open without answering, as a server that hangs.
    bool neverAnswer = false;
    // The Content-Length sent when not negative (else the body's size): more than the body
    // plays a server whose connection drops mid-transfer.
    qint64 announcedLength = -1;
    // False sends no Content-Length: the body ends when the connection closes.
    bool announcesLength = true;
    // Keeps the connection open after the body, as a server that stalls mid-transfer.
    bool stallsAfterBody = false;
};

// A small HTTP/1.1 server on 127.0.0.1 that runs on the thread that created it. Each request
// is answered by the handler and recorded; one request per connection.
class LoopbackHttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest& request)>;

    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);

    // The server's address with the given path, e.g. url("/api/generate").
    QUrl url(const QString& path = {}) const;
    QList<HttpRequest> requests() const { return requests_; }

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    QList<HttpRequest> requests_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace parlance::testing
