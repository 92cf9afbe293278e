#pragma once

#include "services/platform/ServiceClock.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <QByteArray>
#include <qcoro/qcorotask.h>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <string>

namespace tb {

// The HTTP road of the requests that carry a Claude token.
namespace ClaudeHttp {

// What came back: a transport failure, a reply that is not HTTP, or a status
// with its body.
struct Reply {
    std::optional<std::string> transportError;
    std::optional<int> status;
    QByteArray body;
    // The Retry-After header as sent, when there is one.
    std::optional<std::string> retryAfter;
};

// Tokens go only over verified TLS; plain http only to this machine (tests).
bool mayCarryToken(const QUrl& url);

// Redirects only within the same origin, peer verification on, the idle
// time limit given.
void prepareTokenRequest(QNetworkRequest& request, std::chrono::milliseconds timeout);

// The largest reply body read.
inline constexpr std::int64_t maximumReplyBytes = std::int64_t(8) * 1024 * 1024;

// Sends and waits for the whole reply, for no longer than the request's time
// limit in all (on the clock) and for a body of at most 8 MiB; either overrun
// is a transport failure. A URL that may not carry a token, or a header value
// with a control character in it, is refused before anything is sent, as a
// transport failure.
QCoro::Task<Reply> send(QNetworkAccessManager& session, QNetworkRequest request, const char* verb,
                        QByteArray body = {}, ServiceClock& clock = ServiceClock::system());

// The body as text: UTF-8, or empty when it is not valid UTF-8.
std::string bodyText(const QByteArray& body);

// The first `count` user-perceived characters of a text, with anything that
// looks like a credential redacted first.
std::string redactedPrefix(const std::string& text, int count);

} // namespace ClaudeHttp
} // namespace tb

namespace tb::ClaudeHttp {
// The name of an error's type without namespaces or enclosing types, as the
// developer log's "error_type" shows it ("FetchError").
std::string errorTypeName(const std::exception& error);
} // namespace tb::ClaudeHttp
