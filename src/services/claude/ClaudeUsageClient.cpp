#include "services/claude/ClaudeUsageClient.h"

#include "core/claude/ClaudeBinaryLocator.h"
#include "core/claude/ClaudeServiceSettings.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/OutsideFile.h"
#include "core/env/PrivateFile.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "core/log/SystemLog.h"
#include "core/models/ISO8601.h"
#include "services/claude/ClaudeCodeVersionDetector.h"
#include "services/claude/ClaudeHttp.h"
#include "services/claude/ClaudeKeyringReader.h"
#include "services/claude/ClaudeOAuthCache.h"
#include "services/platform/WorkerPool.h"
#include "services/settings/SettingsStore.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <qcoro/qcorofuture.h>
#include <QPromise>
#include <simdjson.h>
#include <sstream>

namespace tb {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// ---- FetchError -----------------------------------------------------------

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::rateLimited(std::optional<double> retryAfter) {
    std::string description = "Anthropic /usage rate-limited (HTTP 429)";
    if (retryAfter) {
        description += "; retry in ~" + std::to_string(clampToInt64(std::trunc(*retryAfter))) + "s";
    }
    FetchError error(Kind::rateLimited, description);
    error.retryAfter_ = retryAfter;
    return error;
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::http(int status, std::string body) {
    FetchError error(Kind::http, "Anthropic /usage HTTP " + std::to_string(status) + ": " +
                                     ClaudeHttp::redactedPrefix(body, 120));
    error.status_ = status;
    error.body_ = std::move(body);
    return error;
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::malformed(std::string text) {
    return FetchError(Kind::malformed, "malformed /usage response: " + text);
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::transport(std::string underlying) {
    return FetchError(Kind::transport, "Anthropic /usage transport error: " + underlying);
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::noCredentials() {
    return FetchError(Kind::noCredentials, "No Claude Code credentials found (run `claude login`)");
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::insufficientScope() {
    return FetchError(Kind::insufficientScope,
                      "Claude token lacks the `user:profile` scope \u2014 re-run `claude login`");
}

ClaudeUsageClient::FetchError ClaudeUsageClient::FetchError::unauthorized() {
    return FetchError(Kind::unauthorized, "Claude token rejected (expired or revoked)");
}

// ---- construction ---------------------------------------------------------

std::shared_ptr<ClaudeUsageClient> ClaudeUsageClient::make() {
    return make(Options{});
}

std::shared_ptr<ClaudeUsageClient> ClaudeUsageClient::make(Options options) {
    return std::shared_ptr<ClaudeUsageClient>(new ClaudeUsageClient(std::move(options)));
}

ClaudeUsageClient::ClaudeUsageClient(Options options)
    : session_(options.session ? std::move(options.session) : std::make_shared<QNetworkAccessManager>()),
      endpoint_(options.endpoint
                    ? *options.endpoint
                    : QUrl(QString::fromStdString(ClaudeServiceSettings::current().usageEndpoint))),
      tokenRefresher_(options.tokenRefresher ? *options.tokenRefresher
                                             : std::make_shared<ClaudeTokenRefresher>(
                                                   session_, ClaudeTokenRefresher::defaultEndpoint(),
                                                   ClaudeTokenRefresher::defaultClientID(),
                                                   ClaudeTokenRefresher::defaultTimeout, *options.clock)),
      oauthCacheURL_(options.oauthCacheURL ? *options.oauthCacheURL : ClaudeOAuthCache::defaultFileURL()),
      externalCredentialSources_(std::move(options.externalCredentialSources)),
      claudeCodeVersionProvider_(options.claudeCodeVersionProvider
                                     ? std::move(options.claudeCodeVersionProvider)
                                     : VersionProvider(ClaudeCodeVersionDetector::cachedVersion)),
      keychainReader_(options.keychainReader ? std::move(options.keychainReader) : KeychainReader([] {
          return readKeychainTokenOutcome(keychainDeadline);
      })),
      environment_(std::move(options.environment)), arguments_(std::move(options.arguments)),
      requestTimeout_(options.requestTimeout), clock_(options.clock) {}

Environment ClaudeUsageClient::environment() const {
    return environment_ ? *environment_ : ProcessEnvironment::current();
}

Arguments ClaudeUsageClient::arguments() const {
    return arguments_ ? *arguments_ : ProcessEnvironment::arguments();
}

bool ClaudeUsageClient::qaModeActive() const {
    return LocalQAEnvironment::activeConfiguration(environment(), arguments()).has_value();
}

// ---- the usage request ----------------------------------------------------

QCoro::Task<ClaudeUsageSnapshot> ClaudeUsageClient::fetch() {
    // Held for the whole call: the client must outlive its own waits.
    const auto self = shared_from_this();
    co_return co_await fetchInternal(false);
}

QCoro::Task<ClaudeUsageSnapshot> ClaudeUsageClient::fetchInternal(bool retryAfterRefresh) {
    if (qaModeActive()) {
        throw FetchError::noCredentials();
    }
    const VersionProvider provider = claudeCodeVersionProvider_;
    // Made apart from the co_await: g++ 12 mishandles temporaries with
    // destructors inside an awaited expression.
    const QFuture<std::optional<std::string>> lookup = WorkerPool::run([provider] { return provider(); });
    const std::optional<std::string> version = co_await lookup;
    const std::string userAgent =
        "claude-code/" + normalizedClaudeCodeVersion(version).value_or(fallbackVersion);

    const std::optional<std::string> token = co_await loadAccessToken();
    if (!token) {
        throw FetchError::noCredentials();
    }
    const QNetworkRequest request = makeUsageRequest(endpoint_, *token, userAgent, requestTimeout_);
    const ClaudeHttp::Reply reply = co_await ClaudeHttp::send(*session_, request, "GET", {}, *clock_);
    if (reply.transportError) {
        throw FetchError::transport(DeveloperLogSanitizer::redact(*reply.transportError, {*token}));
    }
    if (!reply.status) {
        throw FetchError::malformed("non-HTTP response");
    }
    const int status = *reply.status;
    if (status == 200) {
        rejectedTokens_.clear();
        co_return decode(
            std::string_view(reply.body.constData(), static_cast<std::size_t>(reply.body.size())),
            Clock::now());
    }
    if (status == 401) {
        if (cachedToken_) {
            rejectedTokens_.insert(*cachedToken_);
        }
        cachedToken_.reset();
        if (!retryAfterRefresh) {
            co_return co_await fetchInternal(true);
        }
        throw FetchError::unauthorized();
    }
    // A reply may echo the token it was sent; what is kept of it never holds it.
    const std::string body = DeveloperLogSanitizer::redact(ClaudeHttp::bodyText(reply.body), {*token});
    if (status == 403) {
        std::string lower = body;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.find("scope") != std::string::npos) {
            throw FetchError::insufficientScope();
        }
        throw FetchError::http(403, body);
    }
    if (status == 429) {
        throw FetchError::rateLimited(retryAfterSeconds(reply.retryAfter, Clock::now()));
    }
    throw FetchError::http(status, body);
}

QNetworkRequest ClaudeUsageClient::makeUsageRequest(const QUrl& url, const std::string& token,
                                                    const std::string& userAgent,
                                                    std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    ClaudeHttp::prepareTokenRequest(request, timeout);
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    request.setRawHeader("anthropic-beta", "oauth-2025-04-20");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent));
    return request;
}

// ---- decoding -------------------------------------------------------------

namespace {

using simdjson::dom::element;

std::optional<element> member(const simdjson::dom::object& object, const char* key) {
    element value;
    if (object.at_key(key).get(value) || value.is_null()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> textMember(const simdjson::dom::object& object, const char* key,
                                      const char* where) {
    const auto value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw ClaudeUsageClient::FetchError::malformed(std::string("\"") + where + key +
                                                       "\" is not a string");
    }
    return std::string(value->get_string().value_unsafe());
}

std::optional<double> numberMember(const simdjson::dom::object& object, const char* key,
                                   const std::string& where) {
    const auto value = member(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw ClaudeUsageClient::FetchError::malformed("\"" + where + key + "\" is not a number");
    }
    return value->get_double().value_unsafe();
}

std::optional<ClaudeUsageSnapshot::Window> window(const simdjson::dom::object& reply, const char* key,
                                                  double duration) {
    const auto value = member(reply, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_object()) {
        throw ClaudeUsageClient::FetchError::malformed(std::string("\"") + key + "\" is not an object");
    }
    const auto object = value->get_object().value_unsafe();
    const std::string where = std::string(key) + ".";
    // Every member is checked for its type before any is used.
    const auto utilization = numberMember(object, "utilization", where);
    const auto usedPercent = numberMember(object, "used_percent", where);
    const auto resetsAt = textMember(object, "resets_at", where.c_str());
    const auto resetAt = textMember(object, "reset_at", where.c_str());

    const std::optional<std::string>& resetText = resetsAt ? resetsAt : resetAt;
    if (!resetText || resetText->empty()) {
        return std::nullopt;
    }
    const auto reset = clockTime(ISO8601::parse(*resetText));
    if (!reset) {
        return std::nullopt;
    }
    const std::optional<double>& share = utilization ? utilization : usedPercent;
    if (!share) {
        return std::nullopt;
    }
    const double percent = *share <= 1.5 ? *share * 100 : *share;
    return ClaudeUsageSnapshot::Window{percent, *reset, duration};
}

} // namespace

ClaudeUsageSnapshot ClaudeUsageClient::decode(std::string_view data, Clock::time_point capturedAt) {
    simdjson::dom::parser parser;
    element document;
    const simdjson::padded_string padded(data);
    if (const auto error = parser.parse(padded).get(document)) {
        throw FetchError::malformed(std::string("the body is not JSON (") + simdjson::error_message(error) +
                                    ")");
    }
    if (!document.is_object()) {
        throw FetchError::malformed("expected a JSON object");
    }
    const auto reply = document.get_object().value_unsafe();
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = capturedAt;
    snapshot.tier = textMember(reply, "rate_limit_tier", "");
    snapshot.fiveHour = window(reply, "five_hour", ClaudeUsageSnapshot::fiveHourDuration);
    snapshot.sevenDay = window(reply, "seven_day", ClaudeUsageSnapshot::sevenDayDuration);
    snapshot.sevenDayOpus = window(reply, "seven_day_opus", ClaudeUsageSnapshot::sevenDayDuration);
    snapshot.sevenDaySonnet = window(reply, "seven_day_sonnet", ClaudeUsageSnapshot::sevenDayDuration);
    return snapshot;
}

// ---- Retry-After ----------------------------------------------------------

namespace {

// "Tue, 14 Jan 2025 10:00:00 GMT"
std::optional<Clock::time_point> parseHTTPDate(const std::string& text) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char day[4] = {};
    char month[4] = {};
    char zone[8] = {};
    int dayOfMonth = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %7s%n", day, &dayOfMonth, month,
                    &year, &hour, &minute, &second, zone, &consumed) != 8 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    bool knownDay = false;
    for (const char* name : days) {
        knownDay = knownDay || std::string_view(day) == name;
    }
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(month) == months[i]) {
            monthIndex = i;
        }
    }
    const std::string_view zoneName(zone);
    if (!knownDay || monthIndex < 0 || (zoneName != "GMT" && zoneName != "UTC") || dayOfMonth < 1 ||
        dayOfMonth > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = monthIndex;
    fields.tm_mday = dayOfMonth;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const std::time_t seconds = ::timegm(&fields);
    if (fields.tm_mday != dayOfMonth) {
        return std::nullopt; // 31 Feb and the like
    }
    return Clock::from_time_t(seconds);
}

} // namespace

std::optional<double> ClaudeUsageClient::retryAfterSeconds(const std::optional<std::string>& header,
                                                           Clock::time_point now) {
    if (!header) {
        return std::nullopt;
    }
    const std::string text(ClaudeCredentials::trimmed(*header));
    if (text.empty()) {
        return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) {
        if (number > 0) {
            return number;
        }
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
        // A number too large for a double: as long a wait as there is.
        return text.front() == '-' ? std::nullopt : std::optional<double>(HUGE_VAL);
    }
    const auto date = parseHTTPDate(text);
    if (!date) {
        return std::nullopt;
    }
    const double ahead = std::chrono::duration<double>(*date - now).count();
    if (!(ahead > 0)) {
        return std::nullopt;
    }
    return std::round(ahead);
}

std::optional<std::string>
ClaudeUsageClient::normalizedClaudeCodeVersion(const std::optional<std::string>& text) {
    return ClaudeBinaryLocator::normalizedVersion(text);
}

// ---- credential resolution ------------------------------------------------

namespace {

// Far more than any credentials file; a link to /dev/zero or a huge file is
// refused rather than read.
constexpr std::size_t maximumCredentialsFileSize = 1024 * 1024;

std::optional<ClaudeStoredCredentials> readCredentialsFile(const fs::path& path) {
    std::error_code error;
    const auto bytes = OutsideFile::read(path, maximumCredentialsFileSize, error);
    if (!bytes) {
        return std::nullopt;
    }
    return ClaudeCredentials::parse(*bytes);
}

// The same, on a worker thread: the file may sit on a slow or hung file system.
QCoro::Task<std::optional<ClaudeStoredCredentials>> readCredentialsFileOffThread(fs::path path) {
    auto read = WorkerPool::run([path = std::move(path)] { return readCredentialsFile(path); });
    co_return co_await read;
}

void claudeEvent(const char* event, DeveloperLogLevel level, std::optional<std::string> result,
                 DeveloperLogFields fields, std::optional<std::string> message = std::nullopt) {
    DeveloperLog::eventRecord(event, level, "poller",
                              {.provider = "claude",
                               .result = std::move(result),
                               .message = std::move(message),
                               .fields = std::move(fields)});
}

std::string fixed(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

} // namespace

fs::path ClaudeUsageClient::credentialsFilePath(const Environment& environment, const Arguments& arguments) {
    return LocalQAEnvironment::homeDirectory(environment, arguments) / ".claude" / ".credentials.json";
}

ClaudeUsageClient::KeychainOutcome
ClaudeUsageClient::readKeychainTokenOutcome(std::chrono::milliseconds timeout) {
    if (LocalQAEnvironment::activeConfiguration(ProcessEnvironment::current(),
                                                ProcessEnvironment::arguments())) {
        return {KeychainOutcome::Kind::notFound, {}, {}};
    }
    return ClaudeKeyringReader::read(timeout);
}

bool ClaudeUsageClient::isDefinitiveRefreshFailure(const std::exception& error) {
    const auto* refresh = dynamic_cast<const ClaudeTokenRefresher::RefreshError*>(&error);
    return refresh && refresh->kind() == ClaudeTokenRefresher::RefreshError::Kind::http &&
           refresh->status() >= 400 && refresh->status() <= 499;
}

void ClaudeUsageClient::writeStoredCredentialsFile(std::string_view jsonData, const Environment& environment,
                                                   const Arguments& arguments) {
    const auto incoming = ClaudeCredentials::parse(jsonData);
    if (!incoming) {
        return;
    }
    const fs::path path = credentialsFilePath(environment, arguments);
    std::error_code existsError;
    if (fs::exists(path, existsError)) {
        const auto existing = readCredentialsFile(path);
        if (existing && existing->expiresAtMs && incoming->expiresAtMs &&
            *existing->expiresAtMs > *incoming->expiresAtMs) {
            return;
        }
    }
    std::error_code error;
    PrivateFile::writeAtomically(path, jsonData, error);
    if (error) {
        const std::string description = error.message();
        Log::poller().error("failed to mirror Claude credentials to disk: " + description);
        claudeEvent("claude_credentials.mirror.fail", DeveloperLogLevel::error, "failure",
                    {{"error_type", "system_error"}, {"error_message", description}}, description);
        return;
    }
    const double expiresAtMs = incoming->expiresAtMs.value_or(0);
    Log::poller().info("mirrored Claude credentials to " + path.string() + " (expires " + fixed(expiresAtMs) +
                       "ms)");
    claudeEvent("claude_credentials.mirror.finish", DeveloperLogLevel::info, "success",
                {{"path", path.string()}, {"expires_at_ms", expiresAtMs}});
}

QCoro::Task<std::optional<std::string>> ClaudeUsageClient::loadAccessToken() {
    if (cachedToken_) {
        co_return std::optional<std::string>(cachedToken_);
    }
    const auto usable = [this](const StoredCredentials& credentials) {
        return credentials.isUsable(Clock::now(), rejectedTokens_);
    };
    std::vector<StoredCredentials> candidates;

    if (auto own = co_await readCredentialsFileOffThread(oauthCacheURL_)) {
        if (usable(*own)) {
            cachedToken_ = own->accessToken;
            co_return std::optional<std::string>(cachedToken_);
        }
        candidates.push_back(std::move(*own));
    }

    if (externalCredentialSources_) {
        const auto sources = externalCredentialSources_;
        std::vector<StoredCredentials> external = co_await sources();
        for (const auto& credentials : external) {
            if (usable(credentials)) {
                cachedToken_ = credentials.accessToken;
                co_return std::optional<std::string>(cachedToken_);
            }
        }
        candidates.insert(candidates.end(), external.begin(), external.end());
    } else {
        std::optional<StoredCredentials> fromFile =
            co_await readCredentialsFileOffThread(credentialsFilePath(environment(), arguments()));
        if (fromFile && usable(*fromFile)) {
            cachedToken_ = fromFile->accessToken;
            co_return std::optional<std::string>(cachedToken_);
        }
        std::optional<StoredCredentials> fromKeychain = co_await readKeychainCredsIfAllowed();
        if (fromKeychain && usable(*fromKeychain)) {
            cachedToken_ = fromKeychain->accessToken;
            co_return std::optional<std::string>(cachedToken_);
        }
        if (fromFile) {
            candidates.push_back(std::move(*fromFile));
        }
        if (fromKeychain) {
            candidates.push_back(std::move(*fromKeychain));
        }
    }

    if (candidates.empty()) {
        co_return std::nullopt;
    }
    if (candidates.front().expiresAtMs) {
        claudeEvent("claude_credentials.expired", DeveloperLogLevel::info, std::nullopt,
                    {{"expires_at_ms", *candidates.front().expiresAtMs}});
    }
    const TokenResolution resolution =
        ClaudeCredentials::resolveToken(candidates, rejectedTokens_, Clock::now());
    if (resolution.kind == TokenResolution::Kind::needsRefresh) {
        if (auto renewed = co_await performDirectRefresh(resolution.token, candidates)) {
            cachedToken_ = renewed->accessToken;
            co_return std::optional<std::string>(cachedToken_);
        }
    }
    cachedToken_ = candidates.front().accessToken;
    co_return std::optional<std::string>(cachedToken_);
}

QCoro::Task<std::optional<ClaudeStoredCredentials>>
ClaudeUsageClient::performDirectRefresh(std::string refreshToken, std::vector<StoredCredentials> candidates) {
    if (inFlightRefresh_) {
        const QFuture<std::optional<StoredCredentials>> running = *inFlightRefresh_;
        co_return co_await running;
    }
    if (lastRefresh_ && lastRefresh_->first == refreshToken &&
        lastRefresh_->second.isUsable(Clock::now(), rejectedTokens_)) {
        co_return lastRefresh_->second;
    }
    QPromise<std::optional<StoredCredentials>> promise;
    inFlightRefresh_ = promise.future();
    promise.start();
    const std::string spent = refreshToken;
    std::optional<StoredCredentials> result =
        co_await doDirectRefresh(std::move(refreshToken), std::move(candidates));
    inFlightRefresh_.reset();
    if (result) {
        lastRefresh_.emplace(spent, *result);
    }
    promise.addResult(result);
    promise.finish();
    co_return result;
}

QCoro::Task<std::optional<ClaudeStoredCredentials>>
ClaudeUsageClient::doDirectRefresh(std::string refreshToken, std::vector<StoredCredentials> candidates) {
    if (!tokenRefresher_) {
        co_return std::nullopt;
    }
    std::vector<std::string> tokens;
    const auto add = [&tokens](const std::optional<std::string>& token) {
        if (token && !token->empty() && std::find(tokens.begin(), tokens.end(), *token) == tokens.end()) {
            tokens.push_back(*token);
        }
    };
    add(refreshToken);
    for (const auto& candidate : candidates) {
        add(candidate.refreshToken);
    }
    const auto refresher = tokenRefresher_;
    for (const std::string& token : tokens) {
        std::optional<std::vector<std::string>> scopes;
        for (const auto& candidate : candidates) {
            if (candidate.refreshToken == token) {
                scopes = candidate.scopes;
                break;
            }
        }
        std::optional<RefreshedClaudeCredentials> refreshed;
        std::exception_ptr failure;
        try {
            refreshed = co_await refresher->refresh(token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (refreshed) {
            ClaudeOAuthCache::save(*refreshed, scopes, oauthCacheURL_);
            rejectedTokens_.erase(refreshed->accessToken);
            Log::poller().info("claude token refreshed directly (expires " + fixed(refreshed->expiresAtMs) +
                               "ms)");
            claudeEvent("claude_token.refresh.finish", DeveloperLogLevel::info, "success",
                        {{"expires_at_ms", refreshed->expiresAtMs}});
            co_return StoredCredentials{refreshed->accessToken, refreshed->expiresAtMs, scopes,
                                        refreshed->refreshToken};
        }
        std::string typeName = "unknown";
        std::string description = "unknown error";
        bool definitive = false;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            typeName = ClaudeHttp::errorTypeName(error);
            description = error.what();
            definitive = isDefinitiveRefreshFailure(error);
        } catch (...) {
        }
        Log::poller().error("claude token refresh failed: " + typeName);
        claudeEvent("claude_token.refresh.fail", DeveloperLogLevel::error, "failure",
                    {{"error_type", typeName}}, description);
        if (!definitive) {
            co_return std::nullopt;
        }
        const auto cached = co_await readCredentialsFileOffThread(oauthCacheURL_);
        if (cached && cached->refreshToken == token) {
            ClaudeOAuthCache::clear(oauthCacheURL_);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ClaudeStoredCredentials>> ClaudeUsageClient::readKeychainCredsIfAllowed() {
    const Environment env = environment();
    const Arguments args = arguments();
    if (LocalQAEnvironment::activeConfiguration(env, args)) {
        co_return std::nullopt;
    }
    SettingsStore::Snapshot settings;
    try {
        std::shared_ptr<SettingsDomain> domain = LocalQAEnvironment::userDefaults(env, args);
        if (!domain) {
            domain = SettingsDomain::standard(env);
        }
        if (domain) {
            settings = SettingsStore::snapshot(*domain);
        }
    } catch (...) {
    }
    if (settings.keychainPolicy == SettingsStore::KeychainPolicy::never || keychainBlocked_) {
        co_return std::nullopt;
    }
    const KeychainReader reader = keychainReader_;
    const QFuture<KeychainOutcome> read = WorkerPool::run([reader] { return reader(); });
    const KeychainOutcome outcome = co_await read;
    switch (outcome.kind) {
    case KeychainOutcome::Kind::notFound:
    case KeychainOutcome::Kind::interactionNotAllowed:
        keychainBlocked_ = true;
        claudeEvent("claude_credentials.keychain.unavailable", DeveloperLogLevel::info, "skipped", {});
        co_return std::nullopt;
    case KeychainOutcome::Kind::failed:
        co_return std::nullopt;
    case KeychainOutcome::Kind::credentials:
        break;
    }
    if (settings.mirrorClaudeKeychainToFile) {
        writeStoredCredentialsFile(outcome.passwordData, env, args);
    }
    co_return ClaudeCredentials::parse(outcome.passwordData);
}

} // namespace tb
