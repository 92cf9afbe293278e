#pragma once

#include "core/env/ProcessEnvironment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tb {

class AppLog;
struct AppLogEvent;

// The desktop session's login items seen as a service.
class LaunchAtLoginServicing {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LaunchAtLoginServicing() = default;
    virtual Status status() const = 0;
    // Both throw std::exception with a description on failure.
    virtual void registerApp() = 0;
    virtual void unregisterApp() = 0;
};

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/<bundle id>.desktop.
// Registered means: the file is there, neither hidden nor disabled for
// GNOME, and it starts this very executable (an entry left by a copy that
// moved is stale and gets rewritten).
class SystemLaunchAtLoginService : public LaunchAtLoginServicing {
public:
    SystemLaunchAtLoginService();
    SystemLaunchAtLoginService(Environment environment, std::filesystem::path executable);

    static std::filesystem::path entryPath(const Environment& environment);
    // The entry's text for an executable, its Exec quoted for the desktop
    // entry format.
    static std::string entryText(const std::filesystem::path& executable);
    // The program an entry's Exec line starts, unquoted; none when unreadable.
    static std::optional<std::string> execProgram(const std::string& entryText);
    // Registered by the rules above, from an entry's text.
    static Status statusOf(const std::optional<std::string>& entryText,
                           const std::filesystem::path& executable);

    Status status() const override;
    void registerApp() override;
    void unregisterApp() override;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path executable_;
};

class LaunchAtLoginControlling {
public:
    virtual ~LaunchAtLoginControlling() = default;
    virtual void apply(bool enabled) = 0;
    // Whether the login item is registered now; nothing when unknown.
    virtual std::optional<bool> isRegistered() const { return std::nullopt; }
};

// Brings the registration in line with the setting; failures stay in
// lastError and the developer log, and nothing is retried.
class LaunchAtLoginController : public LaunchAtLoginControlling {
public:
    explicit LaunchAtLoginController(std::shared_ptr<LaunchAtLoginServicing> service,
                                     std::function<void(const AppLogEvent&)> logObserver = {});

    void apply(bool enabled) override;
    std::optional<bool> isRegistered() const override;
    const std::optional<std::string>& lastError() const { return lastError_; }

private:
    std::shared_ptr<LaunchAtLoginServicing> service_;
    std::function<void(const AppLogEvent&)> logObserver_;
    std::optional<std::string> lastError_;
};

} // namespace tb
