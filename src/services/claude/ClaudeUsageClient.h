#pragma once

#include "core/claude/ClaudeCredentials.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/env/ProcessEnvironment.h"
#include "services/claude/ClaudeTokenRefresher.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The seam through which the Claude poller reads usage.
class ClaudeUsageFetching {
public:
    virtual ~ClaudeUsageFetching() = default;
    virtual QCoro::Task<ClaudeUsageSnapshot> fetch() = 0;
};

// Reads the Claude usage windows from the OAuth usage endpoint with the
// user's Claude Code token: found in memory, in our token cache, in Claude
// Code's credentials file or in the keyring, renewed with a refresh token when
// all are expired, and retried once after the endpoint rejects one. Lives on
// one thread (its network session's); every wait that could block runs on
// background threads.
class ClaudeUsageClient final : public ClaudeUsageFetching,
                                public std::enable_shared_from_this<ClaudeUsageClient> {
public:
    using StoredCredentials = ClaudeStoredCredentials;
    using TokenResolution = ClaudeTokenResolution;
    using KeychainOutcome = ClaudeKeychainOutcome;

    class FetchError : public std::runtime_error {
    public:
        enum class Kind {
            rateLimited,
            http,
            malformed,
            transport,
            noCredentials,
            insufficientScope,
            unauthorized
        };

        static FetchError rateLimited(std::optional<double> retryAfter);
        static FetchError http(int status, std::string body);
        static FetchError malformed(std::string text);
        static FetchError transport(std::string underlying);
        static FetchError noCredentials();
        static FetchError insufficientScope();
        static FetchError unauthorized();

        Kind kind() const { return kind_; }
        const std::optional<double>& retryAfter() const { return retryAfter_; }
        int status() const { return status_; }
        const std::string& body() const { return body_; }
        // The three failures that only the user can mend by logging in again.
        bool isAuthorizationFailure() const {
            return kind_ == Kind::noCredentials || kind_ == Kind::insufficientScope ||
                   kind_ == Kind::unauthorized;
        }

    private:
        FetchError(Kind kind, const std::string& description)
            : std::runtime_error(description), kind_(kind) {}

        Kind kind_;
        std::optional<double> retryAfter_;
        int status_ = 0;
        std::string body_;
    };

    using ExternalCredentialSources = std::function<QCoro::Task<std::vector<StoredCredentials>>()>;
    // Synchronous and safe from any thread; may block (the default detects
    // the installed version on first use), so it is called off this thread.
    using VersionProvider = std::function<std::optional<std::string>()>;
    // Blocks for at most its own deadline; called off this thread.
    using KeychainReader = std::function<KeychainOutcome()>;

    static constexpr const char* fallbackVersion = "2.1.0";
    static constexpr std::chrono::milliseconds keychainDeadline{2000};

    struct Options {
        std::shared_ptr<QNetworkAccessManager> session{};
        // Absent: a refresher with its defaults; holding nullptr: never refresh.
        std::optional<std::shared_ptr<ClaudeTokenRefresher>> tokenRefresher{};
        std::optional<std::filesystem::path> oauthCacheURL{};
        ExternalCredentialSources externalCredentialSources{};
        VersionProvider claudeCodeVersionProvider{};
        KeychainReader keychainReader{};
        std::optional<QUrl> endpoint{};
        // The process's own, read afresh at each use, unless given.
        std::optional<Environment> environment{};
        std::optional<Arguments> arguments{};
        // The request time limit bounds the whole exchange, on this clock.
        std::chrono::milliseconds requestTimeout{60'000};
        ServiceClock* clock = &ServiceClock::system();
    };

    static std::shared_ptr<ClaudeUsageClient> make();
    static std::shared_ptr<ClaudeUsageClient> make(Options options);

    QCoro::Task<ClaudeUsageSnapshot> fetch() override;

    static QNetworkRequest
    makeUsageRequest(const QUrl& url, const std::string& token, const std::string& userAgent,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(60'000));
    static ClaudeUsageSnapshot decode(std::string_view data,
                                      std::chrono::system_clock::time_point capturedAt);
    static std::optional<double> retryAfterSeconds(const std::optional<std::string>& header,
                                                   std::chrono::system_clock::time_point now);
    static std::optional<std::string> normalizedClaudeCodeVersion(const std::optional<std::string>& text);

    static std::filesystem::path credentialsFilePath(const Environment& environment,
                                                     const Arguments& arguments);
    static KeychainOutcome readKeychainTokenOutcome(std::chrono::milliseconds timeout);
    // Mirrors keyring credentials into Claude Code's credentials file, unless
    // that file already holds credentials that expire later.
    static void writeStoredCredentialsFile(std::string_view jsonData, const Environment& environment,
                                           const Arguments& arguments);
    static bool isDefinitiveRefreshFailure(const std::exception& error);

    const std::optional<std::string>& cachedTokenForTest() const { return cachedToken_; }
    const std::set<std::string>& rejectedTokensForTest() const { return rejectedTokens_; }
    bool keychainBlockedForTest() const { return keychainBlocked_; }

private:
    explicit ClaudeUsageClient(Options options);

    QCoro::Task<ClaudeUsageSnapshot> fetchInternal(bool retryAfterRefresh);
    QCoro::Task<std::optional<std::string>> loadAccessToken();
    QCoro::Task<std::optional<StoredCredentials>>
    performDirectRefresh(std::string refreshToken, std::vector<StoredCredentials> candidates);
    QCoro::Task<std::optional<StoredCredentials>> doDirectRefresh(std::string refreshToken,
                                                                  std::vector<StoredCredentials> candidates);
    QCoro::Task<std::optional<StoredCredentials>> readKeychainCredsIfAllowed();

    Environment environment() const;
    Arguments arguments() const;
    bool qaModeActive() const;

    std::shared_ptr<QNetworkAccessManager> session_;
    QUrl endpoint_;
    std::shared_ptr<ClaudeTokenRefresher> tokenRefresher_;
    std::filesystem::path oauthCacheURL_;
    ExternalCredentialSources externalCredentialSources_;
    VersionProvider claudeCodeVersionProvider_;
    KeychainReader keychainReader_;
    std::optional<Environment> environment_;
    std::optional<Arguments> arguments_;
    std::chrono::milliseconds requestTimeout_;
    ServiceClock* clock_;

    std::optional<std::string> cachedToken_;
    std::set<std::string> rejectedTokens_;
    bool keychainBlocked_ = false;
    std::optional<QFuture<std::optional<StoredCredentials>>> inFlightRefresh_;
    // The refresh token last spent and what it bought: a fetch that read the
    // credentials before that refresh saved its result still holds the spent
    // token, and spending it again costs a request (and fails where the server
    // rotates refresh tokens).
    std::optional<std::pair<std::string, StoredCredentials>> lastRefresh_;
};

} // namespace tb
