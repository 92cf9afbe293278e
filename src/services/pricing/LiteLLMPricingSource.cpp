#include "services/pricing/LiteLLMPricingSource.h"

#include "core/env/SettingsDomain.h"
#include "core/pricing/LiteLLMError.h"
#include "core/pricing/LiteLLMPriceList.h"

#include <exception>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>

namespace tb {

QUrl LiteLLMPricingSource::defaultURL() {
    return defaultURL(*SettingsDomain::application());
}

QUrl LiteLLMPricingSource::defaultURL(const SettingsDomain& settings) {
    if (auto text = settings.stringValue(urlSettingKey)) {
        const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == "https" || scheme == "http") && !url.host().isEmpty()) {
            return url;
        }
    }
    return QUrl(QString::fromLatin1(builtInURL));
}

LiteLLMPricingSource::LiteLLMPricingSource(QUrl url, QNetworkAccessManager* session, QObject* parent)
    : QObject(parent), url_(std::move(url)), session_(session) {}

LiteLLMPricingSource::~LiteLLMPricingSource() {
    // Requests never sent still owe their callers an answer.
    for (auto& promise : waiting_) {
        promise->setException(std::make_exception_ptr(
            TransportError(QNetworkReply::OperationCanceledError, "The price source was closed.")));
        promise->finish();
    }
}

QFuture<std::vector<LiteLLMEntry>> LiteLLMPricingSource::fetch() {
    auto promise = std::make_shared<Promise>();
    promise->start();
    auto future = promise->future();
    waiting_.push_back(std::move(promise));
    if (!inFlight_) {
        sendNext();
    }
    return future;
}

void LiteLLMPricingSource::sendNext() {
    if (waiting_.empty()) {
        return;
    }
    std::shared_ptr<Promise> promise = std::move(waiting_.front());
    waiting_.pop_front();
    inFlight_ = true;

    QNetworkRequest request(url_);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = session_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
        finish(reply, *promise);
        reply->deleteLater();
        inFlight_ = false;
        sendNext();
    });
}

void LiteLLMPricingSource::finish(QNetworkReply* reply, Promise& promise) {
    try {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            throw LiteLLMError::invalidResponse(status.toInt());
        }
        switch (reply->error()) {
        case QNetworkReply::NoError:
            break;
        // This source never aborts a request, so a cancelled transfer is one
        // that stayed idle past the time-out.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            throw TransportError(QNetworkReply::TimeoutError, "The request timed out.");
        default:
            throw TransportError(reply->error(), reply->errorString().toStdString());
        }
        const QByteArray body = reply->readAll();
        promise.addResult(LiteLLMPriceList::decode(std::string_view(body.constData(), body.size())));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace tb
