#include "services/support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <stdexcept>

namespace tb::test {
namespace {

// A status without its own entry still gets a phrase, so the status line always has code and text.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Until a handler is set, every request gets 404 with no body. Port 0 lets the system pick a free
// port, which url() reads back. A failed listen throws, so a test never runs against a dead
// server.
LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent) {
    handler_ = [](const Request&) {
        return Response{404, {}, {}, false};
    };
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("loopback server cannot listen: " + server_.errorString().toStdString());
    }
}

// Sockets deleted after a disconnect leave null QPointers in sockets_, so only live ones are
// deleted here.
LoopbackHttpServer::~LoopbackHttpServer() {
    // Closing a socket signals; its handlers must not run on a half-destroyed server.
    for (const QPointer<QTcpSocket>& socket : sockets_) {
        if (socket) {
            socket->disconnect(this);
            delete socket.data();
        }
    }
}

void LoopbackHttpServer::respondWith(int status, QByteArray body, QByteArray contentType) {
    handler_ = [status, body = std::move(body), contentType = std::move(contentType)](const Request&) {
        return Response{status, {{"Content-Type", contentType}}, body, false};
    };
}

QUrl LoopbackHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void LoopbackHttpServer::accept() {
    // Drains every pending connection. Parenting to the server ties each socket's life to it. On
    // disconnect the socket's partial buffer is dropped, and the socket is freed later on the
    // event loop.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        sockets_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::read(QTcpSocket* socket) {
    // The buffer persists across readyRead calls, since one request may arrive in several pieces.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    Request request;
    // Lines split on '\n' keep their trailing '\r', which trimmed() removes. For example, "GET
    // /feed.json HTTP/1.1" gives method "GET" and target "/feed.json".
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
    }
    // A missing or unparsable Content-Length counts as 0. With headers ending at 100 and a length
    // of 20, the request waits until at least 124 bytes are buffered.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) {
        return;
    }
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // The request is recorded before the handler runs, so held and stalled requests still show in
    // requests().
    requests_.append(request);

    const Response response = handler_(request);
    // A held request gets no bytes, and its connection stays open.
    if (response.hold) {
        return;
    }
    QByteArray reply =
        "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        reply += name + ": " + value + "\r\n";
    }
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    // Content-Length already announces the whole body, so the client waits for bytes that never
    // come. The socket is not closed.
    if (response.stallAfter) {
        reply += response.body.left(*response.stallAfter);
        socket->write(reply);
        return;
    }
    reply += response.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace tb::test
