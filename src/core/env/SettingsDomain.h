#pragma once

#include "core/env/ProcessEnvironment.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// A key-value settings domain kept as one JSON object in one file. Values keep
// their JSON types, so a Bool stays a Bool and "not a Bool" can be told apart
// from false. Every change is written through at once, atomically, with mode
// 0600 in a 0700 folder. Safe to use from any thread.
//
// Opening the same file twice in one process yields the same object, so every
// reader in the process sees every write.
class SettingsDomain {
public:
    // The folder of this application's domains: $XDG_CONFIG_HOME/Tallybrook,
    // else $HOME/.config/Tallybrook (the account's home when HOME is unset),
    // like the data folder and the login item.
    static std::filesystem::path directory(const Environment& environment);

    // The domain stored in `file`; created empty when the file does not exist.
    static std::shared_ptr<SettingsDomain> atPath(const std::filesystem::path& file);

    // The domain named `name` in `directory(environment)`. Refuses (nullptr) a
    // name that is empty or could leave that folder.
    static std::shared_ptr<SettingsDomain> named(const std::string& name, const Environment& environment);

    // The application's standard domain, named by the bundle identifier.
    static std::shared_ptr<SettingsDomain> standard(const Environment& environment);

    // The application's settings domain: the QA-aware domain when the QA
    // overrides name one, else the standard domain. Resolved once per process,
    // after the entry point has applied its overrides.
    static std::shared_ptr<SettingsDomain> application();

    // The application's settings domain for an explicit environment.
    static std::shared_ptr<SettingsDomain> application(const Environment& environment,
                                                       const Arguments& arguments);

    const std::filesystem::path& path() const { return path_; }

    // Where the file found at the path was kept when it could not be read
    // or parsed, so that the domain started empty: "<file>.unreadable-<UTC
    // time>". Nothing when the file was read, or was not there.
    std::optional<std::filesystem::path> setAsideCopy() const;

    // Raw reads.
    std::optional<nlohmann::json> object(const std::string& key) const;
    bool contains(const std::string& key) const;
    std::vector<std::string> keys() const;

    // The stored value when it is of exactly that type, else nothing.
    std::optional<bool> storedBool(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    // An array whose every element is a text; anything else reads as nothing.
    std::optional<std::vector<std::string>> stringArrayValue(const std::string& key) const;

    // Lenient readings, like a platform's user defaults: a Bool, a non-zero
    // number or a text such as "true"/"YES"/"1" reads as true; missing is false.
    bool boolValue(const std::string& key) const;
    // A number (clamped into range, truncated), a Bool (0/1) or a decimal text;
    // anything else, and missing, is 0.
    std::int64_t integerValue(const std::string& key) const;

    // Writes. Each one persists the whole domain before returning.
    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    // Whether the last write reached the disk.
    bool synchronize();

    // While stopped, every domain of the process keeps its changes in memory
    // only (the uninstall deletes the files and nothing may write them back).
    static void setPersistenceStopped(bool stopped);
    static bool isPersistenceStopped();

    explicit SettingsDomain(std::filesystem::path file);

private:
    void persistLocked();
    void setAsideUnreadable(const std::string& reason);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::filesystem::path> setAsidePath_;
    // The unreadable file could not be moved aside: it is never overwritten.
    bool writesRefused_ = false;
    bool lastWriteOK_ = true;
};

// Clamps a double into the int64 range before converting: no undefined
// behaviour on huge or non-finite numbers from outside. NaN gives 0.
std::int64_t clampToInt64(double value);

} // namespace tb
