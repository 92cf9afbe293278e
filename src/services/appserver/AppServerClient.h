#pragma once

#include "core/appserver/AppServerTypes.h"
#include "core/env/ProcessEnvironment.h"
#include "services/appserver/CodexRateLimitsFetching.h"
#include "services/platform/ServiceClock.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <string>
#include <string_view>

namespace tb {

// Reads the live Codex rate limits from `codex app-server`. Every request is
// one short exchange with a child of its own: start it, initialise, send one
// call, wait for the reply with the call's id, stop the child. Nothing stays
// open between requests, and overlapping requests each have their own child.
class AppServerClient : public QObject, public CodexRateLimitsFetching {
    Q_OBJECT

public:
    class ClientError : public std::exception {
    public:
        enum class Kind {
            launchFailed,
            initializeFailed,
            malformedResponse,
            rpcError,
            decodingFailed,
            binaryNotFound,
            timeout,
            disabledInLocalQA,
        };

        static ClientError launchFailed(std::string text) { return {Kind::launchFailed, std::move(text)}; }
        static ClientError initializeFailed(std::string text) {
            return {Kind::initializeFailed, std::move(text)};
        }
        static ClientError malformedResponse(std::string text) {
            return {Kind::malformedResponse, std::move(text)};
        }
        static ClientError rpcError(JSONRPCError error);
        static ClientError decodingFailed(std::string text) {
            return {Kind::decodingFailed, std::move(text)};
        }
        static ClientError binaryNotFound() { return {Kind::binaryNotFound, {}}; }
        static ClientError timeout() { return {Kind::timeout, {}}; }
        static ClientError disabledInLocalQA() { return {Kind::disabledInLocalQA, {}}; }

        Kind kind() const { return kind_; }
        const std::string& text() const { return text_; }
        // The server's error, unchanged, for `rpcError`.
        const std::optional<JSONRPCError>& rpc() const { return rpc_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        ClientError(Kind kind, std::string text, std::optional<JSONRPCError> rpc = std::nullopt);

        Kind kind_;
        std::string text_;
        std::optional<JSONRPCError> rpc_;
        std::string description_;
    };

    // Where a session's outside facts come from; tests pass their own.
    struct Context {
        std::function<Environment()> environment = [] {
            return ProcessEnvironment::current();
        };
        std::function<Arguments()> arguments = [] {
            return ProcessEnvironment::arguments();
        };
        ServiceClock* clock = &ServiceClock::system();
        // The login shell's PATH for the child; the process-wide cached one.
        std::function<QCoro::Task<std::optional<std::string>>()> loginShellPath = [] {
            return AppServerClient::loginShellPATH();
        };
        // Where the binary is, for a client made without one.
        std::function<QCoro::Task<std::optional<std::string>>()> resolveBinary = [] {
            return AppServerClient::resolveBinary();
        };
    };

    AppServerClient(std::string binaryPath, std::chrono::milliseconds timeout, QObject* parent = nullptr);
    AppServerClient(std::string binaryPath, std::chrono::milliseconds timeout, Context context,
                    QObject* parent = nullptr);
    // A client that looks for its binary at its first call rather than when
    // it is made (the look-up runs the login shell, which start-up must not
    // wait for) and keeps the answer; a look-up that finds nothing fails that
    // call and every later one with `binaryNotFound`.
    explicit AppServerClient(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    AppServerClient(std::chrono::milliseconds timeout, Context context, QObject* parent = nullptr);
    // Requests still waiting on their children end at once, and the children
    // with their process groups are stopped.
    ~AppServerClient() override;

    // Empty until a client made without a binary has looked it up.
    const std::string& binaryPath() const { return binaryPath_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // One session with "account/rateLimits/read". Throws ClientError, or the
    // decoder's JSONDecodingError for a result that is not a payload.
    QCoro::Task<RateLimitsPayload> readRateLimits() override;
    QCoro::Task<RateLimitsPayload> readRateLimits(std::shared_ptr<CancellationFlag> stop) override;

    // One session: initialise, send the method, return the response with the
    // call's id, holding a result or an error.
    QCoro::Task<JSONRPCResponse> call(std::string method, nlohmann::json params,
                                      std::shared_ptr<CancellationFlag> stop = nullptr);

    static std::optional<std::string> salvageBodyFromErrorMessage(std::string_view message);

    // CODEX_BINARY, else the login shell's `command -v codex`, else the fixed
    // install folders; an absolute path or nothing.
    static QCoro::Task<std::optional<std::string>>
    resolveBinary(ServiceClock& clock = ServiceClock::system());

    // The login shell's PATH, computed once per process on first use and kept,
    // also when it is nothing; concurrent first uses share the one run.
    static QCoro::Task<std::optional<std::string>>
    loginShellPATH(ServiceClock& clock = ServiceClock::system());

private:
    // The binary once known: given, or looked up; nothing when the look-up
    // found none.
    QCoro::Task<std::optional<std::string>> binary();

    // The sessions of the requests in flight, shared with those requests.
    struct Sessions;
    std::shared_ptr<Sessions> sessions_;

    std::string binaryPath_;
    bool looksUpBinary_ = false;
    bool lookedUp_ = false;
    std::chrono::milliseconds timeout_;
    Context context_;
};

} // namespace tb
