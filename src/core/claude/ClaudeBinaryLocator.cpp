#include "core/claude/ClaudeBinaryLocator.h"

#include "core/claude/ClaudeCredentials.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tb::ClaudeBinaryLocator {

namespace fs = std::filesystem;

bool isExecutableFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> splitSearchPath(std::string_view path) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        if (end > start) {
            folders.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return folders;
}

std::optional<std::string>
resolveClaudeBinary(const std::optional<std::string>& explicitOverride, const std::string& home,
                    const std::optional<std::string>& loginShellPath, const std::string& path,
                    const std::optional<std::string>& desktopBundlePath, const ExecutableTest& isExecutable) {
    std::vector<std::string> candidates;
    if (explicitOverride && !explicitOverride->empty()) {
        candidates.push_back(*explicitOverride);
    }
    if (loginShellPath && !loginShellPath->empty()) {
        candidates.push_back(*loginShellPath);
    }
    for (const char* suffix :
         {"/.npm-global/bin/claude", "/.local/bin/claude", "/.cargo/bin/claude", "/.bun/bin/claude"}) {
        candidates.push_back(home + suffix);
    }
    if (desktopBundlePath) {
        candidates.push_back(*desktopBundlePath);
    }
    candidates.emplace_back("/opt/homebrew/bin/claude");
    candidates.emplace_back("/usr/local/bin/claude");
    for (const auto& folder : splitSearchPath(path)) {
        candidates.push_back(folder + "/claude");
    }
    for (const auto& candidate : candidates) {
        // Only absolute paths are ever run: a relative one would resolve
        // against whatever folder the process happens to be in.
        if (!candidate.empty() && candidate.front() == '/' && isExecutable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

int compareNumerically(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            std::string_view da = a.substr(i, ei - i);
            std::string_view db = b.substr(j, ej - j);
            da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
            db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
            if (da.size() != db.size()) {
                return da.size() < db.size() ? -1 : 1;
            }
            if (const int c = da.compare(db); c != 0) {
                return c < 0 ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}

std::optional<std::string> discoverClaudeDesktopBundle(const std::string& home,
                                                       const ExecutableTest& isExecutable) {
    const fs::path base = fs::path(home) / "Library/Application Support/Claude/claude-code";
    std::error_code error;
    fs::directory_iterator it(base, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (name.empty() || name.front() == '.' || !entry.is_directory(typeError)) {
            continue;
        }
        folders.push_back(entry.path());
    }
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return compareNumerically(a.filename().string(), b.filename().string()) > 0;
    });
    for (const auto& folder : folders) {
        const std::string candidate = (folder / "claude.app/Contents/MacOS/claude").string();
        if (isExecutable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string augmentedSearchPath(const std::string& loginShellPath, const std::string& home,
                                const std::string& processPath) {
    std::vector<std::string> folders = splitSearchPath(loginShellPath);
    for (std::string folder :
         {std::string("/opt/homebrew/bin"), std::string("/usr/local/bin"), home + "/.npm-global/bin",
          home + "/.local/bin", home + "/.cargo/bin", home + "/.bun/bin"}) {
        folders.push_back(std::move(folder));
    }
    for (auto& folder : splitSearchPath(processPath)) {
        folders.push_back(std::move(folder));
    }
    std::set<std::string> seen;
    std::string joined;
    for (const auto& folder : folders) {
        if (!seen.insert(folder).second) {
            continue;
        }
        if (!joined.empty()) {
            joined += ':';
        }
        joined += folder;
    }
    return joined;
}

std::optional<std::string> normalizedVersion(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmedText = ClaudeCredentials::trimmed(*text);
    if (trimmedText.empty()) {
        return std::nullopt;
    }
    static const std::regex& pattern = *new std::regex(R"([0-9]+(?:\.[0-9]+)+)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(trimmedText.begin(), trimmedText.end(), match, pattern)) {
        return std::nullopt;
    }
    return match.str(0);
}

std::optional<std::string> versionFromPath(const std::string& path) {
    const fs::path p(path);
    for (auto it = p.begin(); it != p.end(); ++it) {
        if (it->string() == "claude-code") {
            const auto next = std::next(it);
            if (next == p.end() || next->empty()) {
                return std::nullopt;
            }
            return normalizedVersion(next->string());
        }
    }
    return std::nullopt;
}

} // namespace tb::ClaudeBinaryLocator
