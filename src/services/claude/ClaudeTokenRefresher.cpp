#include "services/claude/ClaudeTokenRefresher.h"

#include "core/claude/ClaudeServiceSettings.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "services/claude/ClaudeHttp.h"

#include <simdjson.h>

namespace tb {

ClaudeTokenRefresher::RefreshError::RefreshError(Kind kind, int status, std::string body,
                                                 const std::string& description)
    : std::runtime_error(description), kind_(kind), status_(status), body_(std::move(body)) {}

ClaudeTokenRefresher::RefreshError ClaudeTokenRefresher::RefreshError::http(int status, std::string body) {
    const std::string description =
        "Claude token refresh HTTP " + std::to_string(status) + ": " + ClaudeHttp::redactedPrefix(body, 120);
    return RefreshError(Kind::http, status, std::move(body), description);
}

ClaudeTokenRefresher::RefreshError ClaudeTokenRefresher::RefreshError::malformed(std::string message) {
    return RefreshError(Kind::malformed, 0, {}, "malformed token-refresh response: " + message);
}

ClaudeTokenRefresher::RefreshError ClaudeTokenRefresher::RefreshError::transport(std::string underlying) {
    return RefreshError(Kind::transport, 0, {}, "token-refresh transport error: " + underlying);
}

ClaudeTokenRefresher::ClaudeTokenRefresher(std::shared_ptr<QNetworkAccessManager> session, QUrl endpoint,
                                           std::string clientID, std::chrono::milliseconds timeout,
                                           ServiceClock& clock)
    : session_(session ? std::move(session) : std::make_shared<QNetworkAccessManager>()),
      endpoint_(std::move(endpoint)), clientID_(std::move(clientID)), timeout_(timeout), clock_(&clock) {}

const QUrl& ClaudeTokenRefresher::defaultEndpoint() {
    static const QUrl url(QString::fromStdString(ClaudeServiceSettings::current().tokenEndpoint));
    return url;
}

const std::string& ClaudeTokenRefresher::defaultClientID() {
    static const std::string clientID = ClaudeServiceSettings::current().oauthClientID;
    return clientID;
}

std::string
ClaudeTokenRefresher::formURLEncoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr std::string_view unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto encode = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (unreserved.find(c) != std::string_view::npos) {
                out += c;
            } else {
                const auto byte = static_cast<unsigned char>(c);
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) {
            body += '&';
        }
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

ClaudeTokenRefresher::Request ClaudeTokenRefresher::makeRefreshRequest(const QUrl& url,
                                                                       const std::string& refreshToken,
                                                                       const std::string& clientID,
                                                                       std::chrono::milliseconds timeout) {
    Request result;
    result.request.setUrl(url);
    ClaudeHttp::prepareTokenRequest(result.request, timeout);
    result.request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    result.request.setRawHeader("Accept", "application/json");
    result.body = QByteArray::fromStdString(formURLEncoded(
        {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", clientID}}));
    return result;
}

RefreshedClaudeCredentials
ClaudeTokenRefresher::parseRefreshResponse(std::string_view data, std::chrono::system_clock::time_point now) {
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    const simdjson::padded_string padded(data);
    if (const auto error = parser.parse(padded).get(document)) {
        throw RefreshError::malformed(std::string("the body is not JSON (") + simdjson::error_message(error) +
                                      ")");
    }
    if (!document.is_object()) {
        throw RefreshError::malformed("expected a JSON object");
    }
    const auto object = document.get_object().value_unsafe();
    const auto field = [&object](const char* key) -> std::optional<simdjson::dom::element> {
        simdjson::dom::element value;
        if (object.at_key(key).get(value) || value.is_null()) {
            return std::nullopt;
        }
        return value;
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto value = field(key);
        if (!value) {
            return std::nullopt;
        }
        if (!value->is_string()) {
            throw RefreshError::malformed(std::string("\"") + key + "\" is not a string");
        }
        return std::string(value->get_string().value_unsafe());
    };
    const auto accessToken = text("access_token");
    const auto refreshToken = text("refresh_token");
    double lifetime = 28800;
    if (const auto expiresIn = field("expires_in")) {
        if (!expiresIn->is_number()) {
            throw RefreshError::malformed("\"expires_in\" is not a number");
        }
        lifetime = expiresIn->get_double().value_unsafe();
    }
    if (!accessToken || accessToken->empty()) {
        throw RefreshError::malformed("missing access_token");
    }
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    return {*accessToken, refreshToken, (nowSeconds + lifetime) * 1000.0};
}

QCoro::Task<RefreshedClaudeCredentials> ClaudeTokenRefresher::refresh(std::string refreshToken) {
    const Request request = makeRefreshRequest(endpoint_, refreshToken, clientID_, timeout_);
    // Keep the session alive across the wait even if the refresher goes.
    const auto session = session_;
    const ClaudeHttp::Reply reply =
        co_await ClaudeHttp::send(*session, request.request, "POST", request.body, *clock_);
    if (reply.transportError) {
        throw RefreshError::transport(DeveloperLogSanitizer::redact(*reply.transportError, {refreshToken}));
    }
    if (!reply.status) {
        throw RefreshError::malformed("non-HTTP response");
    }
    if (*reply.status != 200) {
        // A reply may echo the token it was sent; what is kept of it never holds it.
        throw RefreshError::http(
            *reply.status, DeveloperLogSanitizer::redact(ClaudeHttp::bodyText(reply.body), {refreshToken}));
    }
    co_return parseRefreshResponse(
        std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())),
        std::chrono::system_clock::now());
}

} // namespace tb
