#include "core/env/SettingsDomain.h"

#include "core/env/BuildInfo.h"
#include "core/env/LocalQAEnvironment.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tb {

namespace fs = std::filesystem;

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
    if (auto it = environment.find("XDG_CONFIG_HOME");
        it != environment.end() && !it->second.empty() && it->second.front() == '/') {
        return fs::path(it->second) / "Tallybrook";
    }
    return ProcessEnvironment::accountHomeDirectory() / ".config" / "Tallybrook";
}

std::shared_ptr<SettingsDomain> SettingsDomain::atPath(const fs::path& file) {
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::weak_ptr<SettingsDomain>> registry;
    const std::string key = fs::absolute(file).lexically_normal().string();
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[key].lock()) {
        return existing;
    }
    auto domain = std::make_shared<SettingsDomain>(key);
    registry[key] = domain;
    return domain;
}

std::shared_ptr<SettingsDomain> SettingsDomain::named(const std::string& name, const Environment& environment) {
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
    static const std::shared_ptr<SettingsDomain> domain =
        application(ProcessEnvironment::current(), ProcessEnvironment::arguments());
    return domain;
}

SettingsDomain::SettingsDomain(fs::path file) : path_(std::move(file)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        // Never overwrite a file we could not read: it is moved aside on the
        // first write, and the domain starts empty.
        unreadableFileKept_ = true;
        std::fprintf(stderr, "[SettingsDomain] %s is not a JSON object; starting empty\n", path_.c_str());
    }
}

std::optional<nlohmann::json> SettingsDomain::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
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
    if (value->is_number_integer()) {
        return value->get<std::int64_t>() != 0;
    }
    if (value->is_number()) {
        return value->get<double>() != 0.0;
    }
    if (value->is_string()) {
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
    persistLocked();
}

void SettingsDomain::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    persistLocked();
}

bool SettingsDomain::synchronize() {
    std::lock_guard lock(mutex_);
    return lastWriteOK_;
}

namespace {
std::atomic<bool> persistenceStopped{false};
} // namespace

void SettingsDomain::setPersistenceStopped(bool stopped) {
    persistenceStopped.store(stopped);
}

void SettingsDomain::persistLocked() {
    if (persistenceStopped.load()) {
        return;
    }
    lastWriteOK_ = false;
    std::error_code error;
    const fs::path folder = path_.parent_path();
    if (!fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (error) {
            return;
        }
        ::chmod(folder.c_str(), 0700);
    }
    if (unreadableFileKept_) {
        fs::path aside = path_;
        aside += ".unreadable";
        fs::rename(path_, aside, error);
        unreadableFileKept_ = false;
    }
    std::string temporary = path_.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return;
    }
    ::fchmod(fd, 0600);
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
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    lastWriteOK_ = true;
}

} // namespace tb
