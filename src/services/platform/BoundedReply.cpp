#include "services/platform/BoundedReply.h"

#include <cstdio>
#include <memory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace tb::BoundedReply {

namespace {

struct Exchange {
    QPointer<QNetworkReply> reply;
    std::int64_t maximumBodyBytes = 0;
    QByteArray body;
    Overrun overrun = Overrun::none;
    WakeUp finished;

    // The abort runs from the event loop, never inside the reply's own
    // signal or the clock's call that noticed the overrun.
    void stop(Overrun why) {
        if (overrun != Overrun::none) {
            return;
        }
        overrun = why;
        body.clear();
        body.squeeze();
        QMetaObject::invokeMethod(
            reply.data(),
            [target = reply] {
                if (target && target->isRunning()) {
                    target->abort();
                }
            },
            Qt::QueuedConnection);
    }

    void take() {
        if (overrun != Overrun::none || !reply) {
            return;
        }
        // An announced length over the limit fails before the body comes.
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maximumBodyBytes) {
            stop(Overrun::bodyTooLarge);
            return;
        }
        const qint64 available = reply->bytesAvailable();
        if (body.size() + available > maximumBodyBytes) {
            stop(Overrun::bodyTooLarge);
            return;
        }
        body += reply->read(available);
    }
};

// Resumes the reader from the event loop, never inside the reply's own
// signal or destructor: what the reader goes on to do may delete the reply,
// or the network session that owns it, while that signal is still running.
void resumeLater(std::weak_ptr<Exchange> weak) {
    QTimer::singleShot(0, [weak = std::move(weak)] {
        if (auto exchange = weak.lock()) {
            exchange->finished.fire();
        }
    });
}

} // namespace

QCoro::Task<Result> read(QNetworkReply* reply, Limits limits, ServiceClock& clock) {
    auto exchange = std::make_shared<Exchange>();
    exchange->reply = reply;
    exchange->maximumBodyBytes = limits.maximumBodyBytes;

    std::weak_ptr<Exchange> weak = exchange;
    auto deadline = clock.schedule(limits.deadline, [weak] {
        if (auto exchange = weak.lock(); exchange && exchange->reply && exchange->reply->isRunning()) {
            exchange->stop(Overrun::deadlinePassed);
        }
    });
    const auto onData = QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (auto exchange = weak.lock()) {
            exchange->take();
        }
    });
    const auto onMetaData = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        if (auto exchange = weak.lock()) {
            exchange->take();
        }
    });
    const auto onFinished = QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        if (auto exchange = weak.lock()) {
            exchange->take();
        }
        resumeLater(weak);
    });
    // A reply deleted with its network session never finishes.
    const auto onDestroyed = QObject::connect(reply, &QObject::destroyed, [weak] { resumeLater(weak); });
    if (reply->isFinished()) {
        exchange->take();
        exchange->finished.fire();
    }
    co_await exchange->finished.wait();
    deadline.reset();
    if (exchange->reply) {
        QObject::disconnect(onData);
        QObject::disconnect(onMetaData);
        QObject::disconnect(onFinished);
        QObject::disconnect(onDestroyed);
    }
    Result result{exchange->overrun, {}};
    if (result.overrun == Overrun::none) {
        result.body = std::move(exchange->body);
    }
    co_return result;
}

std::string describe(Overrun overrun, Limits limits) {
    switch (overrun) {
    case Overrun::none:
        return {};
    case Overrun::bodyTooLarge:
        if (limits.maximumBodyBytes % mebibyte == 0) {
            return "the reply is larger than " + std::to_string(limits.maximumBodyBytes / mebibyte) + " MiB";
        }
        return "the reply is larger than " + std::to_string(limits.maximumBodyBytes) + " bytes";
    case Overrun::deadlinePassed: {
        const auto seconds = std::chrono::duration<double>(limits.deadline).count();
        char text[64];
        std::snprintf(text, sizeof text, "%g", seconds);
        return std::string("no complete reply within ") + text + " s";
    }
    }
    return {};
}

} // namespace tb::BoundedReply
