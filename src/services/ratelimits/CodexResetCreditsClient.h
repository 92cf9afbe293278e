#pragma once

#include "core/env/DistributionChannel.h"
#include "core/env/ProcessEnvironment.h"
#include "services/platform/ServiceClock.h"
#include "services/ratelimits/CodexResetCreditsFetching.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb {

class SettingsDomain;

// Asks the ChatGPT backend for the reset credits of the user's account, with
// the access token that the Codex agent keeps in auth.json. Keeps nothing
// between calls: the Codex home and the credentials are read on every fetch.
class CodexResetCreditsClient : public QObject, public CodexResetCreditsFetching {
    Q_OBJECT

public:
    class FetchError : public std::exception {
    public:
        enum class Kind { http, malformed, transport, disabledInLocalQA, noCredentials, folderNotAuthorized };

        static FetchError http(int status, std::string body);
        static FetchError malformed(std::string text) { return {Kind::malformed, 0, std::move(text)}; }
        static FetchError transport(std::string text) { return {Kind::transport, 0, std::move(text)}; }
        static FetchError disabledInLocalQA() { return {Kind::disabledInLocalQA, 0, {}}; }
        static FetchError noCredentials() { return {Kind::noCredentials, 0, {}}; }
        static FetchError folderNotAuthorized() { return {Kind::folderNotAuthorized, 0, {}}; }

        Kind kind() const { return kind_; }
        int status() const { return status_; }
        // The body of an HTTP error, the detail of the others.
        const std::string& text() const { return text_; }
        const char* what() const noexcept override { return description_.c_str(); }
        bool operator==(const FetchError& other) const {
            return kind_ == other.kind_ && status_ == other.status_ && text_ == other.text_;
        }

    private:
        FetchError(Kind kind, int status, std::string text);

        Kind kind_;
        int status_;
        std::string text_;
        std::string description_;
    };

    struct CodexAuth {
        std::string accessToken;
        std::optional<std::string> accountID;
        bool operator==(const CodexAuth&) const = default;
    };

    // Access to a user-chosen folder; `stop` is called exactly once when
    // access started.
    struct FolderAccess {
        bool didStart = false;
        std::function<void()> stop;
    };

    struct HTTPRequest {
        QUrl url;
        QByteArray method = "GET";
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        std::chrono::seconds timeout{60};
    };
    struct HTTPResponse {
        int status = 0;
        QByteArray body;
    };

    using CodexHomeProvider = std::function<std::optional<std::filesystem::path>()>;
    using FolderAccessor = std::function<FolderAccess(const std::filesystem::path& folder)>;
    // Throws on a transport failure; its description becomes the detail.
    using Loader = std::function<QCoro::Task<HTTPResponse>(HTTPRequest)>;

    struct Context {
        std::function<Environment()> environment = [] {
            return ProcessEnvironment::current();
        };
        std::function<Arguments()> arguments = [] {
            return ProcessEnvironment::arguments();
        };
        std::function<DistributionChannel()> distribution = [] {
            return DistributionChannel::current();
        };
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
        // The request's time limit bounds the whole exchange, on this clock.
        ServiceClock* clock = &ServiceClock::system();
    };

    static constexpr const char* defaultBackendBase = "https://chatgpt.com/backend-api";
    // Far more than any auth.json; a link to /dev/zero or a huge file is
    // refused rather than read.
    static constexpr std::size_t maximumAuthFileBytes = 1024 * 1024;
    // The largest reply body read.
    static constexpr std::int64_t maximumReplyBytes = std::int64_t(8) * 1024 * 1024;
    static constexpr const char* endpointPath = "/wham/rate-limit-reset-credits";
    // The settings key of the backend base, a text; tests point it at loopback.
    static constexpr const char* backendBaseSettingKey = "settings.codexBackendBaseURL";

    // The base followed by the endpoint's path.
    static QUrl endpoint(const std::string& backendBase = defaultBackendBase);
    // Under the base that the settings name, else under the built-in one.
    // The address is checked when a fetch would send the token to it.
    static QUrl endpoint(const SettingsDomain& settings);
    // Under the base of the application's settings (the QA suite when one
    // applies), as the application builds its client.
    static QUrl configuredEndpoint();

    // The Codex home as the session import finds it, asked afresh each time:
    // QA home, the authorised folder in the store build, CODEX_HOME, ~/.codex.
    static std::optional<std::filesystem::path> defaultCodexHome();
    // The platform's folder access.
    static FolderAccess platformFolderAccess(const std::filesystem::path& folder);

    // The loader is the client's own network access manager unless given.
    CodexResetCreditsClient(CodexHomeProvider codexHomeProvider = defaultCodexHome,
                            QUrl endpoint = CodexResetCreditsClient::configuredEndpoint(),
                            FolderAccessor securityScopedAccess = platformFolderAccess, Loader loader = {},
                            QObject* parent = nullptr);
    CodexResetCreditsClient(CodexHomeProvider codexHomeProvider, QUrl endpoint,
                            FolderAccessor securityScopedAccess, Loader loader, Context context,
                            QObject* parent = nullptr);

    QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() override;
    QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits(std::shared_ptr<CancellationFlag> stop) override;

    // Throws FetchError::noCredentials for any problem with the file.
    static CodexAuth loadAuth(const std::filesystem::path& file);
    // The snapshot of a reply body; throws FetchError::malformed.
    static CodexResetCreditsSnapshot snapshot(std::string_view body,
                                              std::chrono::system_clock::time_point capturedAt);

private:
    QCoro::Task<HTTPResponse> send(HTTPRequest request, std::shared_ptr<CancellationFlag> stop);

    CodexHomeProvider codexHomeProvider_;
    QUrl endpoint_;
    FolderAccessor securityScopedAccess_;
    Loader loader_;
    Context context_;
    QNetworkAccessManager network_;
};

} // namespace tb
