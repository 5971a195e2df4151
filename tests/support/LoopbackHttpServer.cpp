#include "LoopbackHttpServer.h"

#include <QTcpSocket>

#include <optional>

namespace parlance::testing {
namespace {

// Parses a complete request from `data`; none while the head or the body is still incomplete.
std::optional<HttpRequest> parseRequest(const QByteArray& data)
{
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (data.size() - bodyStart < length)
        return std::nullopt;
    request.body = data.mid(bodyStart, length);
    return request;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    server_.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(QStringLiteral("127.0.0.1"));
    address.setPort(server_.serverPort());
    address.setPath(path);
    return address;
}

void LoopbackHttpServer::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& data = pending_[socket];
    data += socket->readAll();
    const std::optional<HttpRequest> request = parseRequest(data);
    if (!request)
        return;
    pending_.remove(socket);
    requests_.append(*request);
    const HttpResponse response = handler_(*request);
    if (response.neverAnswer)
        return;
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nContent-Type: " + response.contentType;
    if (response.announcesLength)
        answer += "\r\nContent-Length: "
            + QByteArray::number(response.announcedLength >= 0 ? response.announcedLength : response.body.size());
    for (const auto& [name, value] : response.extraHeaders)
        answer += "\r\n" + name + ": " + value;
    answer += "\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(answer);
    if (!response.stallsAfterBody)
        socket->disconnectFromHost();
}

} // namespace parlance::testing
