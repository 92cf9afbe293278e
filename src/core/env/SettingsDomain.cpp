/*
 * Holds one JSON object per settings file, shared process-wide by normalised absolute path, and
 * writes the whole object back after each change. The constructor reads the file through
 * OutsideFile with a size bound. A file that exists but cannot be read, or is not a JSON object,
 * leaves the domain empty and is marked to be moved aside at the first write. persistLocked,
 * called under mutex_ by set and remove, does that move, then writes a temporary file and renames
 * it over the path; a process-wide flag can suspend all writing.
 */
#include "core/env/SettingsDomain.h"

#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/env/OutsideFile.h"
#include "core/env/PrivateFile.h"
#include "core/log/SystemLog.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace tb {

namespace fs = std::filesystem;

// For example, 1e19 gives INT64_MAX, -1e19 gives INT64_MIN and -3.7 truncates toward zero to -3;
// the cast below is reached only for values inside the range.
std::int64_t clampToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double upper = 9223372036854775808.0;
    if (value >= upper) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -upper) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

fs::path SettingsDomain::directory(const Environment& environment) {
    // XDG_CONFIG_HOME counts only when absolute; otherwise the home folder plus .config is used.
    if (auto it = environment.find("XDG_CONFIG_HOME");
        it != environment.end() && !it->second.empty() && it->second.front() == '/') {
        return fs::path(it->second) / "Tallybrook";
    }
    return ProcessEnvironment::homeDirectory(environment) / ".config" / "Tallybrook";
}

std::shared_ptr<SettingsDomain> SettingsDomain::atPath(const fs::path& file) {
    static std::mutex registryMutex;
    // Never destroyed: a worker may still read a setting while the process ends.
    static auto& registry = *new std::unordered_map<std::string, std::weak_ptr<SettingsDomain>>;
    // The key is absolute and lexically normalised, so a/./b.json and a/b.json share one domain;
    // links are not resolved, so two link paths to one file give two domains.
    const std::string key = fs::absolute(file).lexically_normal().string();
    std::lock_guard lock(registryMutex);
    // registry[key] inserts an empty weak pointer on first lookup; lock() yields null once the
    // last owner has released the domain, and the new domain made then reads the file again.
    if (auto existing = registry[key].lock()) {
        return existing;
    }
    auto domain = std::make_shared<SettingsDomain>(key);
    registry[key] = domain;
    return domain;
}

std::shared_ptr<SettingsDomain> SettingsDomain::named(const std::string& name, const Environment& environment) {
    // Rejects names that could leave the folder or break the path: empty, "." and "..", slashes,
    // NUL, or more than 200 characters.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() > 200) {
        return nullptr;
    }
    return atPath(directory(environment) / (name + ".json"));
}

std::shared_ptr<SettingsDomain> SettingsDomain::standard(const Environment& environment) {
    return named(BuildInfo::bundleIdentifier, environment);
}

std::shared_ptr<SettingsDomain> SettingsDomain::application(const Environment& environment,
                                                            const Arguments& arguments) {
    if (auto qa = LocalQAEnvironment::userDefaults(environment, arguments)) {
        return qa;
    }
    return standard(environment);
}

std::shared_ptr<SettingsDomain> SettingsDomain::application() {
    // Initialised once, on the first call, thread-safely by the language; later changes to the
    // environment or arguments do not alter it.
    static const std::shared_ptr<SettingsDomain> domain =
        application(ProcessEnvironment::current(), ProcessEnvironment::arguments());
    return domain;
}

namespace {

// More than any settings file holds; what is longer is not ours to load.
constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    // Second resolution, so two set-asides within one second rely on the numbered suffix in
    // setAsideUnreadable.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

} // namespace

SettingsDomain::SettingsDomain(fs::path file) : path_(std::move(file)) {
    std::error_code failure;
    const std::optional<std::string> text = OutsideFile::read(path_, maximumFileSize, failure);
    // Never overwrite a file we could not read: the domain starts empty and
    // the file is moved aside at the first write (a domain only read, like
    // the earlier product's, leaves it where it is).
    if (!text) {
        // A missing file is the normal empty start. Any other failure, such as too large, not a
        // regular file or no permission, marks the file to be moved aside with an empty path.
        if (failure != std::errc::no_such_file_or_directory) {
            setAsidePath_.emplace();
        }
        return;
    }
    // Without exceptions, bad text parses to a discarded value, which is not an object; valid JSON
    // that is not an object, such as an array, is set aside as well.
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        setAsidePath_.emplace();
    }
}

void SettingsDomain::setAsideUnreadable(const std::string& reason) {
    // Under a name of its own: every earlier copy stays.
    const std::string base = path_.string() + ".unreadable-" + utcStamp();
    fs::path aside = base;
    int renamed = -1;
    // Tries the stamped name, then -2 through -99. RENAME_NOREPLACE makes an existing name fail
    // with EEXIST instead of being replaced, and any other error ends the attempts.
    for (int attempt = 1; attempt < 100; ++attempt) {
        if (attempt > 1) {
            aside = base + "-" + std::to_string(attempt);
        }
        renamed = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (renamed == 0 || errno != EEXIST) {
            break;
        }
    }
    if (renamed == 0) {
        setAsidePath_ = aside;
        const std::string line = "settings file " + path_.string() + " " + reason +
                                 "; settings were reset and the old file was kept as " + aside.string();
        std::fprintf(stderr, "[SettingsDomain] %s\n", line.c_str());
        Log::app().error(line);
    } else {
        // It could not be moved either: it stays as it is, and nothing is
        // written over it.
        writesRefused_ = true;
        const std::string line = "settings file " + path_.string() + " " + reason +
                                 " and cannot be set aside; settings changes are not saved";
        std::fprintf(stderr, "[SettingsDomain] %s\n", line.c_str());
        Log::app().error(line);
    }
}

std::optional<fs::path> SettingsDomain::setAsideCopy() const {
    std::lock_guard lock(mutex_);
    // An engaged but empty path means a file still waiting to be moved; it is not reported as a
    // copy.
    return setAsidePath_ && !setAsidePath_->empty() ? setAsidePath_ : std::nullopt;
}

std::optional<nlohmann::json> SettingsDomain::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A JSON null reads as missing, matching set, which erases a key given null.
    if (it == values_.end() || it->is_null()) {
        return std::nullopt;
    }
    return *it;
}

bool SettingsDomain::contains(const std::string& key) const {
    return object(key).has_value();
}

std::vector<std::string> SettingsDomain::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        result.push_back(it.key());
    }
    return result;
}

std::optional<bool> SettingsDomain::storedBool(const std::string& key) const {
    auto value = object(key);
    if (value && value->is_boolean()) {
        return value->get<bool>();
    }
    return std::nullopt;
}

std::optional<std::string> SettingsDomain::stringValue(const std::string& key) const {
    auto value = object(key);
    if (value && value->is_string()) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> SettingsDomain::stringArrayValue(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    // One non-text element makes the whole array read as nothing rather than as a partial list.
    for (const auto& element : *value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

bool SettingsDomain::boolValue(const std::string& key) const {
    auto value = object(key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Integers are tested before the general number case, so large integers are not rounded
    // through double.
    if (value->is_number_integer()) {
        return value->get<std::int64_t>() != 0;
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
        // Case-insensitive: YES, True and 1 read as true; any other text, including "no" or "2",
        // is false.
        std::string text = value->get<std::string>();
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text == "yes" || text == "true" || text == "1";
    }
    return false;
}

std::int64_t SettingsDomain::integerValue(const std::string& key) const {
    auto value = object(key);
    if (!value) {
        return 0;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    // Tested before the signed case because is_number_integer also holds for unsigned values;
    // those above INT64_MAX saturate instead of wrapping.
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        return clampToInt64(value->get<double>());
    }
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        errno = 0;
        char* end = nullptr;
        // strtod accepts leading spaces, a sign, decimals and exponents, so "12.9" gives 12 and
        // "1e30" saturates; text with no number at its start gives 0.
        double parsed = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) {
            return 0;
        }
        return clampToInt64(parsed);
    }
    return 0;
}

void SettingsDomain::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = std::move(value);
    }
    // Persisted while the mutex is held, so changes from different threads reach the file in the
    // order they were made.
    persistLocked();
}

void SettingsDomain::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    persistLocked();
}

bool SettingsDomain::synchronize() {
    std::lock_guard lock(mutex_);
    // Only reports the outcome of the last persist; nothing is written here.
    return lastWriteOK_;
}

namespace {
std::atomic<bool> persistenceStopped{false};
} // namespace

void SettingsDomain::setPersistenceStopped(bool stopped) {
    persistenceStopped.store(stopped);
}

bool SettingsDomain::isPersistenceStopped() {
    return persistenceStopped.load();
}

void SettingsDomain::persistLocked() {
    // While stopped, changes stay in memory and lastWriteOK_ keeps its earlier value.
    if (persistenceStopped.load()) {
        return;
    }
    // Cleared first, so every early return below leaves the last write reported as failed.
    lastWriteOK_ = false;
    // An empty kept path marks a file that still waits to be moved aside.
    if (setAsidePath_ && setAsidePath_->empty()) {
        // Reset before the call so the move is attempted only once; setAsideUnreadable then
        // records the new path or sets writesRefused_.
        setAsidePath_.reset();
        setAsideUnreadable("could not be read as a settings file");
    }
    if (writesRefused_) {
        return;
    }
    std::error_code error;
    const fs::path folder = path_.parent_path();
    // Only a missing folder is created; an existing one is used with whatever mode it has.
    if (!fs::exists(folder, error)) {
        // Every folder made here is owner-only, the parents too.
        PrivateFile::createPrivateDirectories(folder, error);
        if (error) {
            return;
        }
    }
    std::string temporary = path_.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
    // Indented by two spaces; invalid UTF-8 in texts is replaced instead of making dump throw.
    const std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failed write or fsync, and a failed close also fails the write.
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the old file stays in place.
    if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    lastWriteOK_ = true;
}

} // namespace tb
