/*
 * Turns a failed reply into a localized reason text. An HTTP status outside 2xx wins; otherwise
 * the network error code is folded into the reason table, with unknown errors sorted by the
 * library's wording.
 */
#include "services/platform/NetworkReason.h"

namespace tb::NetworkReason {

using Reason = SystemReason::Reason;

Reason reasonOf(QNetworkReply::NetworkError code, std::string_view errorText) {
    switch (code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // An aborted reply is reported as timed out as well.
        return Reason::timedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return Reason::connectionRefused;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return Reason::connectionReset;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return Reason::hostNotFound;
    case QNetworkReply::SslHandshakeFailedError:
        return Reason::secureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Reason::networkUnreachable;
    case QNetworkReply::UnknownNetworkError:
        // A socket's own failure, which Qt words as the system does.
        return errorText.find("unreachable") != std::string_view::npos ? Reason::networkUnreachable
                                                                       : Reason::networkFailure;
    // Any code not listed, content and protocol errors included, becomes a generic network
    // failure.
    default:
        return Reason::networkFailure;
    }
}

std::string text(const QNetworkReply& reply, Language language) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that never got an HTTP response has no valid status and falls through to its network
    // error. For example, 404 gives the httpStatus text with 404, while 204 goes on to the error
    // code.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        return SystemReason::text(Reason::httpStatus, language, status.toInt());
    }
    const std::string errorText = reply.errorString().toStdString();
    const Reason reason = reasonOf(reply.error(), errorText);
    return SystemReason::text(reason, language);
}

} // namespace tb::NetworkReason
