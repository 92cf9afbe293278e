#include "services/claude/ClaudeHttp.h"

#include "core/claude/ClaudeCredentials.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "core/log/SystemLog.h"
#include "services/platform/BoundedReply.h"
#include "services/platform/HeaderValues.h"
#include "services/platform/LoopbackOrHttps.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTextBoundaryFinder>

namespace tb::ClaudeHttp {

namespace {

// For a request that names no time limit of its own.
constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

} // namespace

bool mayCarryToken(const QUrl& url) {
    return isHttpsOrLoopbackHttp(url);
}

void prepareTokenRequest(QNetworkRequest& request, std::chrono::milliseconds timeout) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
}

QCoro::Task<Reply> send(QNetworkAccessManager& session, QNetworkRequest request, const char* verb,
                        QByteArray body, ServiceClock& clock) {
    Reply result;
    if (!mayCarryToken(request.url())) {
        result.transportError = "refused to send credentials to " + request.url().scheme().toStdString() +
                                "://" + request.url().host().toStdString() + " (https is required)";
        co_return result;
    }
    if (auto refused = HeaderValues::refusal(request, Log::poller())) {
        result.transportError = "refused to send the request: " + *refused;
        co_return result;
    }
    const BoundedReply::Limits limits{maximumReplyBytes,
                                      std::chrono::milliseconds(request.transferTimeout() > 0
                                                                    ? request.transferTimeout()
                                                                    : defaultRequestTimeout.count())};
    QPointer<QNetworkReply> reply =
        std::string_view(verb) == "POST" ? session.post(request, body) : session.get(request);
    BoundedReply::Result read = co_await BoundedReply::read(reply.data(), limits, clock);
    if (!reply) {
        result.transportError = "the request was abandoned";
        co_return result;
    }
    reply->deleteLater();
    if (read.overrun != BoundedReply::Overrun::none) {
        result.transportError = BoundedReply::describe(read.overrun, limits);
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        result.status = status.toInt();
        result.body = std::move(read.body);
        if (reply->hasRawHeader("Retry-After")) {
            result.retryAfter = reply->rawHeader("Retry-After").toStdString();
        }
    } else if (reply->error() != QNetworkReply::NoError) {
        result.transportError = reply->errorString().toStdString();
    }
    co_return result;
}

std::string bodyText(const QByteArray& body) {
    std::string text(body.constData(), static_cast<std::size_t>(body.size()));
    if (!ClaudeCredentials::isValidUTF8(text)) {
        return {};
    }
    return text;
}

std::string redactedPrefix(const std::string& text, int count) {
    const QString redacted = QString::fromStdString(DeveloperLogSanitizer::redact(text));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, redacted);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0) {
            end = redacted.size();
            break;
        }
        end = next;
        ++taken;
    }
    return redacted.left(end).toStdString();
}

} // namespace tb::ClaudeHttp

#include "core/log/DeveloperLog.h"

namespace tb::ClaudeHttp {

std::string errorTypeName(const std::exception& error) {
    return DeveloperLogError::from(error).typeName;
}

} // namespace tb::ClaudeHttp
