#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace tb::test {

// A small HTTP/1.1 server on 127.0.0.1 inside a test. Each request is answered
// by the handler, one request per connection; the server runs on the test's
// event loop, so the code under test must wait on that loop too.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query, as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Leave the request unanswered with the connection open (time-outs).
        bool hold = false;
        // When set, send the headers (announcing the whole body) and only
        // this many bytes of the body, then keep the connection open and
        // silent: a server that stalls mid-reply.
        std::optional<qsizetype> stallAfter = std::nullopt;
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // Every request gets this answer; the default is 404 with an empty body.
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Answers every request with `status` and `body`.
    void respondWith(int status, QByteArray body, QByteArray contentType = "application/json");

    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString& path = "/") const;
    const QList<Request>& requests() const { return requests_; }

private:
    void accept();
    void read(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    QList<Request> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> sockets_;
};

} // namespace tb::test
