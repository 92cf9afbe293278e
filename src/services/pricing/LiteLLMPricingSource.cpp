/*
 * Fetches the LiteLLM price list over HTTP one request at a time. fetch queues a promise in
 * waiting_, and sendNext takes the front one and starts a GET. The exchange coroutine reads the
 * reply under a size and time limit, lets finish answer the promise, then clears inFlight_ and
 * sends the next request. finish turns overruns, non-2xx statuses and network errors into
 * exceptions on the promise, or decodes the body and logs each model it skipped. The destructor
 * fails every promise still queued.
 */
#include "services/pricing/LiteLLMPricingSource.h"

#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"
#include "core/pricing/LiteLLMError.h"
#include "core/pricing/LiteLLMPriceList.h"
#include "services/platform/BoundedReply.h"

#include <exception>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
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

LiteLLMPricingSource::LiteLLMPricingSource(QUrl url, QNetworkAccessManager* session, QObject* parent,
                                           ServiceClock& clock)
    : QObject(parent), url_(std::move(url)), session_(session), clock_(&clock) {}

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
    // The promise is started before it is queued, so the caller's future reports it as running
    // while it waits.
    promise->start();
    auto future = promise->future();
    waiting_.push_back(std::move(promise));
    // While a request is in flight, the new promise just waits; exchange calls sendNext when that
    // request ends.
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
    // The same timeout serves as the network layer's idle limit here and as BoundedReply's
    // deadline in exchange.
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    // AlwaysNetwork bypasses any cache, so each fetch reads the list anew.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    exchange(session_->get(request), std::move(promise));
}

QCoro::Task<void> LiteLLMPricingSource::exchange(QNetworkReply* reply, std::shared_ptr<Promise> promise) {
    // These guards tell, after the suspension, whether the source or the reply was destroyed while
    // the read was pending.
    QPointer<LiteLLMPricingSource> self(this);
    QPointer<QNetworkReply> guarded(reply);
    const BoundedReply::Limits limits{maximumBodyBytes, timeout_};
    BoundedReply::Result read = co_await BoundedReply::read(reply, limits, *clock_);
    if (!guarded) {
        // Its session went first; the promise, dropped unfinished, cancels the future.
        co_return;
    }
    // The reply is still read inside finish, so it is released only afterwards, and with
    // deleteLater.
    finish(reply, read.overrun, std::move(read.body), *promise);
    reply->deleteLater();
    // With the source gone there is no queue left to serve, and inFlight_ must not be touched.
    if (!self) {
        co_return;
    }
    inFlight_ = false;
    sendNext();
}

void LiteLLMPricingSource::finish(QNetworkReply* reply, BoundedReply::Overrun overrun, QByteArray body,
                                  Promise& promise) {
    try {
        // Overruns win over whatever the reply itself reports.
        switch (overrun) {
        case BoundedReply::Overrun::none:
            break;
        case BoundedReply::Overrun::bodyTooLarge:
            throw TransportError(QNetworkReply::UnknownContentError,
                                 "The price list is larger than " +
                                     std::to_string(maximumBodyBytes / BoundedReply::mebibyte) + " MiB.");
        case BoundedReply::Overrun::deadlinePassed:
            throw TransportError(QNetworkReply::TimeoutError, "The request timed out.");
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is judged before the reply's error, so a 404 fails as
        // LiteLLMError::invalidResponse(404) and not as a transport error. A reply with no status
        // skips this and falls to the error switch.
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            throw LiteLLMError::invalidResponse(status.toInt());
        }
        switch (reply->error()) {
        case QNetworkReply::NoError:
            break;
        // Overruns were answered above, so a cancelled transfer is one that
        // stayed idle past the time-out.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            throw TransportError(QNetworkReply::TimeoutError, "The request timed out.");
        default:
            // Any other network failure keeps its own code and text.
            throw TransportError(reply->error(), reply->errorString().toStdString());
        }
        // Entries that cannot be read do not fail the fetch; only the decoded ones are returned,
        // and each skipped one is logged with its model id and reason.
        auto decoded =
            LiteLLMPriceList::decodeSkippingUnreadable(std::string_view(body.constData(), body.size()));
        for (const auto& skipped : decoded.skipped) {
            DeveloperLogEventDetails details;
            details.result = "skipped";
            details.message = skipped.reason;
            details.fields = {{"model_id", skipped.modelId}, {"reason", skipped.reason}};
            DeveloperLog::eventRecord("pricing.litellm.entry.skip", DeveloperLogLevel::warning, "pricing",
                                      details);
        }
        promise.addResult(std::move(decoded.entries));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace tb
