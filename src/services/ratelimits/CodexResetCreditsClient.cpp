/*
 * Fetches the reset-credit count and list for the locally signed-in account. It finds the home
 * folder, holds its security-scoped access while a worker reads auth.json for a bearer token and
 * an optional account id, then builds the request. The headers are checked, and the URL must be
 * https or loopback http. The request goes through the injected loader if one is set, otherwise
 * through send, and a 2xx body becomes a snapshot. Every failure leaves as a FetchError whose kind
 * picks its description, and the token is hidden in any text kept from the server or the
 * transport.
 */
#include "services/ratelimits/CodexResetCreditsClient.h"

#include "core/appserver/AppServerTypes.h"
#include "core/appserver/JSONReading.h"
#include "core/appserver/LineSplitter.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/OutsideFile.h"
#include "core/env/SettingsDomain.h"
#include "core/importer/codex/SessionScanner.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/importer/SecurityScopedResourceAccessing.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "services/platform/BoundedReply.h"
#include "services/platform/HeaderValues.h"
#include "services/platform/LoopbackOrHttps.h"
#include "services/platform/WorkerPool.h"

#include <qcoro/qcorofuture.h>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTextBoundaryFinder>

namespace tb {

namespace {

// Strips ASCII whitespace at both ends; e.g. "  ab \n" gives "ab", and empty or all-whitespace
// input gives an empty string.
std::string trimmed(const std::string& text) {
    constexpr const char* whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

// The first `limit` user-perceived characters.
std::string firstCharacters(const std::string& text, int limit) {
    // Counts up to limit grapheme boundaries. If the text runs out first, it is returned whole;
    // otherwise it is cut at the last boundary reached, so a base letter is never split from its
    // combining marks.
    QString string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    int count = 0;
    while (count < limit && finder.toNextBoundary() != -1) {
        ++count;
    }
    if (count < limit || finder.position() < 0) {
        return text;
    }
    return string.left(finder.position()).toStdString();
}

// Builds the fixed message of each error. Only http bodies are redacted and cut to 120 characters
// here; the other kinds show their text as given.
std::string describe(CodexResetCreditsClient::FetchError::Kind kind, int status, const std::string& text) {
    using Kind = CodexResetCreditsClient::FetchError::Kind;
    switch (kind) {
    case Kind::http:
        // The body may echo the token back.
        return "Codex reset credits HTTP " + std::to_string(status) + ": " +
               firstCharacters(DeveloperLogSanitizer::redact(text), 120);
    case Kind::malformed:
        return "malformed Codex reset credits response: " + text;
    case Kind::transport:
        return "Codex reset credits transport error: " + text;
    case Kind::disabledInLocalQA:
        return "Codex reset credits are disabled in local QA";
    case Kind::noCredentials:
        return "No Codex ChatGPT credentials found (run `codex login`)";
    case Kind::folderNotAuthorized:
        return "Codex history folder not authorized — choose it in Settings";
    }
    // Reached only for a kind value outside the enum.
    return text;
}

// Tries the snake_case key first, then the camelCase one, so either spelling is accepted.
std::optional<std::string> textOf(const JSONReading::Object& object, std::string_view first,
                                  std::string_view second) {
    if (auto value = object.text(first)) {
        return value;
    }
    return object.text(second);
}

// Runs `stop` once on every way out of the fetch.
class AccessGuard {
public:
    // Takes over the stop handler. It is skipped when access never started or no handler was
    // given.
    explicit AccessGuard(CodexResetCreditsClient::FolderAccess access) : access_(std::move(access)) {}
    ~AccessGuard() {
        if (access_.didStart && access_.stop) {
            access_.stop();
        }
    }
    // Copies are deleted so that stop cannot run twice.
    AccessGuard(const AccessGuard&) = delete;
    AccessGuard& operator=(const AccessGuard&) = delete;
    bool didStart() const { return access_.didStart; }

private:
    CodexResetCreditsClient::FolderAccess access_;
};

} // namespace

// The description is computed once, here, from the kind, status and text.
CodexResetCreditsClient::FetchError::FetchError(Kind kind, int status, std::string text)
    : kind_(kind), status_(status), text_(std::move(text)), description_(describe(kind_, status_, text_)) {}

CodexResetCreditsClient::FetchError CodexResetCreditsClient::FetchError::http(int status, std::string body) {
    return {Kind::http, status, std::move(body)};
}

QUrl CodexResetCreditsClient::endpoint(const std::string& backendBase) {
    std::string base = backendBase;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return QUrl(QString::fromStdString(base + endpointPath));
}

QUrl CodexResetCreditsClient::endpoint(const SettingsDomain& settings) {
    auto base = settings.stringValue(backendBaseSettingKey);
    // A missing or blank setting falls back to the default base; a set one is used trimmed.
    return endpoint(base && !trimmed(*base).empty() ? trimmed(*base) : std::string(defaultBackendBase));
}

QUrl CodexResetCreditsClient::configuredEndpoint() {
    return endpoint(*SettingsDomain::application());
}

std::optional<std::filesystem::path> CodexResetCreditsClient::defaultCodexHome() {
    return SessionScanner::defaultCodexHome(DistributionChannel::current(),
                                            HistoryRootAuthorizationStore::shared(),
                                            ProcessEnvironment::current(), ProcessEnvironment::arguments());
}

CodexResetCreditsClient::FolderAccess
CodexResetCreditsClient::platformFolderAccess(const std::filesystem::path& folder) {
    // Keeps only whether access started and its stop handler, which AccessGuard runs later.
    SecurityScopedResourceAccess access = FoundationSecurityScopedResourceAccessing().access(folder);
    return FolderAccess{access.didStart, std::move(access.stopHandler)};
}

CodexResetCreditsClient::CodexResetCreditsClient(CodexHomeProvider codexHomeProvider, QUrl endpoint,
                                                 FolderAccessor securityScopedAccess, Loader loader,
                                                 QObject* parent)
    : CodexResetCreditsClient(std::move(codexHomeProvider), std::move(endpoint),
                              std::move(securityScopedAccess), std::move(loader), Context{}, parent) {}

CodexResetCreditsClient::CodexResetCreditsClient(CodexHomeProvider codexHomeProvider, QUrl endpoint,
                                                 FolderAccessor securityScopedAccess, Loader loader,
                                                 Context context, QObject* parent)
    : QObject(parent), codexHomeProvider_(std::move(codexHomeProvider)), endpoint_(std::move(endpoint)),
      securityScopedAccess_(std::move(securityScopedAccess)), loader_(std::move(loader)),
      context_(std::move(context)) {}

// Every way of lacking a usable token reports noCredentials: nothing read within
// maximumAuthFileBytes, a body that is not JSON, no tokens object, or a blank access token. A
// blank account id is dropped instead of failing.
CodexResetCreditsClient::CodexAuth CodexResetCreditsClient::loadAuth(const std::filesystem::path& file) {
    std::error_code error;
    const std::optional<std::string> contents = OutsideFile::read(file, maximumAuthFileBytes, error);
    if (!contents) {
        throw FetchError::noCredentials();
    }
    try {
        simdjson::dom::parser parser;
        JSONReading::Object root(JSONReading::parseDocument(parser, *contents), "auth");
        auto tokens = root.object("tokens");
        if (!tokens) {
            throw FetchError::noCredentials();
        }
        auto accessToken = textOf(*tokens, "access_token", "accessToken");
        auto accountID = textOf(*tokens, "account_id", "accountID");
        if (!accessToken || trimmed(*accessToken).empty()) {
            throw FetchError::noCredentials();
        }
        CodexAuth auth{trimmed(*accessToken), std::nullopt};
        if (accountID && !trimmed(*accountID).empty()) {
            auth.accountID = trimmed(*accountID);
        }
        return auth;
    } catch (const JSONDecodingError&) {
        throw FetchError::noCredentials();
    }
}

// Keeps only credits whose status is "available" in any letter case and whose expiry parses; a
// grant time that is missing or does not parse is left empty. The count is availableCount or
// available_count, else the number kept. E.g. credits with statuses "AVAILABLE" and "used" and no
// count field give a count of 1.
CodexResetCreditsSnapshot
CodexResetCreditsClient::snapshot(std::string_view body, std::chrono::system_clock::time_point capturedAt) {
    std::optional<std::int64_t> availableCount;
    std::vector<CodexResetCredit> kept;
    try {
        simdjson::dom::parser parser;
        JSONReading::Object reply(JSONReading::parseDocument(parser, body), "reply");
        availableCount = reply.wholeNumber("availableCount");
        if (!availableCount) {
            availableCount = reply.wholeNumber("available_count");
        }
        if (auto credits = reply.array("credits")) {
            std::size_t index = 0;
            for (simdjson::dom::element item : *credits) {
                JSONReading::Object credit(item, "reply.credits[" + std::to_string(index++) + "]");
                auto status = credit.text("status");
                auto granted = textOf(credit, "granted_at", "grantedAt");
                auto expires = textOf(credit, "expires_at", "expiresAt");
                std::string lowered = status.value_or("");
                for (char& c : lowered) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                if (!status || lowered != "available" || !expires) {
                    continue;
                }
                auto expiresAt = clockTime(ISO8601::parse(*expires));
                if (!expiresAt) {
                    continue;
                }
                kept.push_back(CodexResetCredit{granted ? clockTime(ISO8601::parse(*granted)) : std::nullopt,
                                                *expiresAt});
            }
        }
    } catch (const JSONDecodingError& error) {
        // Only decoding errors become malformed; the caller hides the token in that text
        // afterwards.
        throw FetchError::malformed(error.what());
    }
    const auto count = availableCount.value_or(static_cast<std::int64_t>(kept.size()));
    return CodexResetCreditsSnapshot(capturedAt, count, std::move(kept),
                                     CodexResetCreditsSnapshot::DetailStatus::complete);
}

QCoro::Task<CodexResetCreditsSnapshot> CodexResetCreditsClient::fetchResetCredits() {
    return fetchResetCredits(nullptr);
}

QCoro::Task<CodexResetCreditsSnapshot>
CodexResetCreditsClient::fetchResetCredits(std::shared_ptr<CancellationFlag> stop) {
    // Checked first, so local QA never touches the folder, the credentials or the network.
    if (LocalQAEnvironment::activeConfiguration(context_.environment(), context_.arguments())) {
        throw FetchError::disabledInLocalQA();
    }
    std::optional<std::filesystem::path> codexHome = codexHomeProvider_ ? codexHomeProvider_() : std::nullopt;
    if (!codexHome) {
        throw FetchError::folderNotAuthorized();
    }
    HTTPRequest request;
    // What the server may echo back of the credentials it was sent: no text
    // this fetch keeps or logs may hold them, whatever their shape.
    std::vector<std::string> secrets;
    {
        AccessGuard access(securityScopedAccess_(*codexHome));
        if (context_.distribution() == DistributionChannel::appStore && !access.didStart()) {
            throw FetchError::folderNotAuthorized();
        }
        // Read while access is held (the request itself needs no folder), on
        // a worker: the caller is the interface thread, and the file may sit
        // on a slow or hung file system.
        auto read = WorkerPool::run([file = *codexHome / "auth.json"]() -> std::optional<CodexAuth> {
            try {
                return loadAuth(file);
            } catch (const FetchError&) {
                return std::nullopt;
            }
        });
        const std::optional<CodexAuth> loaded = co_await read;
        if (!loaded) {
            throw FetchError::noCredentials();
        }
        const CodexAuth& auth = *loaded;
        // The token is noted before anything is sent, so every later error text can have it
        // hidden.
        secrets.push_back(auth.accessToken);
        request.url = endpoint_;
        request.headers = {
            {"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(auth.accessToken)},
            {"OpenAI-Beta", "codex-1"},
            {"originator", "Codex Desktop"}};
        if (auth.accountID) {
            request.headers.emplace_back("ChatGPT-Account-ID", QByteArray::fromStdString(*auth.accountID));
        }
    }
    // A header value that HeaderValues refuses stops the fetch as a transport error, before the
    // URL is even checked.
    if (auto refused = HeaderValues::refusal(request.headers, Log::poller())) {
        throw FetchError::transport("refusing to send the request: " + *refused);
    }
    // The bearer token may travel only encrypted, except to this machine.
    if (!isHttpsOrLoopbackHttp(request.url)) {
        throw FetchError::transport(
            "refusing to send credentials to " +
            request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString() +
            " (https is required, or http to this machine)");
    }

    HTTPResponse response;
    std::string transportFailure;
    bool failed = false;
    // Any exception from the loader or from send becomes a transport error, with the token hidden
    // in its text.
    try {
        // Not a conditional inside the co_await: g++ 12 evaluates both arms.
        if (loader_) {
            response = co_await loader_(request);
        } else {
            response = co_await send(request, stop);
        }
    } catch (const std::exception& error) {
        failed = true;
        transportFailure = error.what();
    }
    if (failed) {
        throw FetchError::transport(DeveloperLogSanitizer::hideValues(transportFailure, secrets));
    }
    // A zero status counts as no HTTP response at all.
    if (response.status == 0) {
        throw FetchError::malformed("missing HTTP response");
    }
    std::string body(response.body.constData(), static_cast<std::size_t>(response.body.size()));
    // A non-2xx body is kept only if it is valid UTF-8, with the token hidden; describe then
    // redacts it and cuts it to 120 characters.
    if (response.status < 200 || response.status > 299) {
        throw FetchError::http(response.status, isValidUTF8(body)
                                                    ? DeveloperLogSanitizer::hideValues(body, secrets)
                                                    : std::string());
    }
    try {
        // A malformed error from snapshot is rebuilt with the token hidden in its text; every
        // other kind is rethrown as it is.
        co_return snapshot(body, context_.now());
    } catch (const FetchError& error) {
        if (error.kind() != FetchError::Kind::malformed) {
            throw;
        }
        throw FetchError::malformed(DeveloperLogSanitizer::hideValues(error.text(), secrets));
    }
}

// Sends the request on the client's own network manager. The timeout serves as both the idle limit
// and BoundedReply's deadline, and redirects may only stay on the same origin.
QCoro::Task<CodexResetCreditsClient::HTTPResponse>
CodexResetCreditsClient::send(HTTPRequest request, std::shared_ptr<CancellationFlag> stop) {
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    const BoundedReply::Limits limits{maximumReplyBytes, request.timeout};
    networkRequest.setTransferTimeout(static_cast<int>(limits.deadline.count()));
    // The token must never follow a redirect to another host.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    // The manager owns the reply; it goes once this fetch is done with it.
    QPointer<QNetworkReply> reply = network_.sendCustomRequest(networkRequest, request.method);
    // Releases the reply on every exit, the throws below included. If the reply is already gone,
    // it does nothing.
    auto release = qScopeGuard([reply] {
        if (reply) {
            reply->deleteLater();
        }
    });
    // A caller's bound that passes first aborts the request.
    const auto cancelled = CancellationFlag::whenCancelled(stop, [reply] {
        if (reply) {
            reply->abort();
        }
    });
    BoundedReply::Result read = co_await BoundedReply::read(reply.data(), limits, *context_.clock);
    // A reply destroyed during the read, e.g. aborted and freed with its manager, fails the fetch
    // instead of being read.
    if (!reply) {
        throw std::runtime_error("the request was abandoned");
    }
    // Going over the size limit or the deadline fails with BoundedReply's own description of the
    // limit that was passed.
    if (read.overrun != BoundedReply::Overrun::none) {
        throw std::runtime_error(BoundedReply::describe(read.overrun, limits));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status, no HTTP reply arrived, as with a refused connection or an abort, so the
    // network error text is used. An error status is returned for the caller to judge.
    if (!status.isValid()) {
        throw std::runtime_error(reply->errorString().toStdString());
    }
    co_return HTTPResponse{status.toInt(), std::move(read.body)};
}

} // namespace tb
