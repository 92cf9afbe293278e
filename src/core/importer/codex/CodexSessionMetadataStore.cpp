/*
 * Builds a map from Codex session id to title and working folder. Titles come from
 * session_index.jsonl and folders from the threads table of state_5.sqlite under the Codex home;
 * load merges the two. The state database is first read read-only in place. When SQLite reports it
 * busy, locked or unopenable, it and any -wal and -shm companions are copied into a private
 * temporary folder and read there. Failures degrade rather than abort, and sourcesSignature
 * summarizes the source files so a change can be detected.
 */
#include "core/importer/codex/CodexSessionMetadataStore.h"

#include "core/env/OutsideFile.h"
#include "core/env/ProcessEnvironment.h"
#include "core/importer/codex/CodexText.h"
#include "core/importer/LogFile.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tb {

namespace fs = std::filesystem;

// Gives nothing when cwd is absent or empty, or when its last path component comes back empty;
// otherwise that component serves as the project name.
std::optional<std::string> codexProjectName(const std::optional<std::string>& cwd) {
    if (!cwd || cwd->empty()) {
        return std::nullopt;
    }
    const auto component = CodexText::lastPathComponent(*cwd);
    if (component.empty()) {
        return std::nullopt;
    }
    return std::string(component);
}

std::optional<std::string> CodexSessionMetadata::projectName() const {
    return codexProjectName(cwd);
}

namespace CodexSessionMetadataStore {

namespace {

const char* const threadsQuery = "SELECT id, cwd\nFROM threads\nWHERE id IS NOT NULL";

std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    const auto trimmed = CodexText::trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// symlink_status is tried first, so a link whose target is gone still counts as present; a probe
// that fails counts as absent.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) || fs::exists(fs::status(path, error));
}

// Appends to the name text, unlike replace_extension: "state_5.sqlite" with "-wal" gives
// "state_5.sqlite-wal".
fs::path withSuffix(const fs::path& file, const char* suffix) {
    fs::path result = file;
    result += suffix;
    return result;
}

// Built while the connection is still open, so its message is available.
StateDatabaseError sqliteError(sqlite3* db, int code, const char* operation) {
    // The low byte of an extended code is the primary code, passed first, so SQLITE_BUSY_SNAPSHOT
    // is reported as SQLITE_BUSY, the form shouldRetryFromSnapshot tests. Without a handle, the
    // given code serves as both.
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    const std::string text = message != nullptr && *message != '\0'
                                 ? std::string(message)
                                 : "SQLite result code " + std::to_string(code);
    return StateDatabaseError(extended & 0xff, extended,
                              std::string("Codex state database ") + operation + " failed: " + text);
}

// Reads until the size LogFile reported at opening, or until read returns 0 if the file shrank.
// Reads interrupted by signals are retried; other read errors throw.
std::string readWholeFile(const fs::path& file) {
    const LogFile log(file);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(log.size()));
    char buffer[65536];
    // No further than the size at opening: the index may be growing.
    while (static_cast<std::int64_t>(bytes.size()) < log.size()) {
        // At most one buffer, and never past the opening size: with 70000 bytes and 65536 already
        // read, the next read asks for 4464.
        const auto wanted =
            std::min<std::int64_t>(sizeof buffer, log.size() - static_cast<std::int64_t>(bytes.size()));
        const ssize_t count = ::read(log.fd(), buffer, static_cast<std::size_t>(wanted));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

// Copies one file into a file that must not exist yet, readable by the owner
// only: the copy holds the user's data.
void copyPrivately(const fs::path& from, const fs::path& to) {
    std::error_code opening;
    const auto opened = OutsideFile::open(from, OutsideFile::unbounded, opening);
    if (!opened) {
        throw std::system_error(opening, "cannot open " + from.string());
    }
    const int source = opened->descriptor();
    // O_EXCL fails if the target exists and O_NOFOLLOW refuses a link in its place, so the copy
    // never writes into an existing file or through a link.
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (target < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + to.string());
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t count = ::read(source, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = errno;
            break;
        }
        if (count == 0) {
            break;
        }
        // Short writes are continued from where they stopped until the whole chunk is out.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(target, buffer + written, static_cast<std::size_t>(count - written));
            if (step < 0 && errno == EINTR) {
                continue;
            }
            if (step < 0) {
                error = errno;
                break;
            }
            written += step;
        }
        if (error != 0) {
            break;
        }
    }
    // The target is closed on every path, but a close failure is reported only when no read or
    // write error came first. A partial copy is left for the caller's folder removal.
    if (::close(target) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot copy " + from.string());
    }
}

// Removes the snapshot folder on every way out; errors are ignored.
class FolderRemoval {
public:
    // Constructed only after mkdir succeeds, so it removes only a folder this call created.
    explicit FolderRemoval(fs::path folder) : folder_(std::move(folder)) {}
    ~FolderRemoval() {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
    FolderRemoval(const FolderRemoval&) = delete;
    FolderRemoval& operator=(const FolderRemoval&) = delete;

private:
    fs::path folder_;
};

} // namespace

// A missing index gives an empty map. Each non-blank line that is a JSON object with a non-empty
// string id becomes an entry, with its trimmed thread_name as title and no folder. Other lines are
// skipped, a later line for an id replaces an earlier one, and read errors propagate.
MetadataMap loadSessionIndex(const fs::path& codexHome) {
    MetadataMap map;
    const fs::path index = codexHome / "session_index.jsonl";
    if (!fileExists(index)) {
        return map;
    }
    std::string bytes = readWholeFile(index);
    // Well-formed UTF-8 (the usual case) needs no repair copy.
    if (!simdjson::validate_utf8(bytes.data(), bytes.size())) {
        bytes = CodexText::repairedUTF8(bytes);
    }
    // padded_string copies the bytes once with simdjson's padding after them, which the in-place
    // line parses below rely on.
    const simdjson::padded_string text(bytes);
    const std::string_view all(text.data(), text.size());
    simdjson::dom::parser parser;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\n', start);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view line = all.substr(start, end - start);
        // A last line without a line feed ends at the size, so start moves one past it and the
        // loop stops.
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        // Every line is followed by more of the file or by the padding.
        simdjson::dom::object object;
        // The false argument tells simdjson not to copy the line into a padded buffer of its own.
        if (parser.parse(line.data(), line.size(), false).get_object().get(object) != simdjson::SUCCESS) {
            continue;
        }
        std::string_view id;
        if (object["id"].get_string().get(id) != simdjson::SUCCESS || id.empty()) {
            continue;
        }
        std::string_view name;
        std::optional<std::string> title;
        if (object["thread_name"].get_string().get(name) == simdjson::SUCCESS) {
            title = trimmedNonEmpty(name);
        }
        map[std::string(id)] = CodexSessionMetadata{title, std::nullopt};
    }
    return map;
}

std::string stateDatabaseURI(const fs::path& sqlite, bool immutable) {
    static const char hex[] = "0123456789ABCDEF";
    std::error_code error;
    fs::path absolute = fs::absolute(sqlite, error);
    const std::string path = (error ? sqlite : absolute).lexically_normal().string();
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0f];
        }
    }
    uri += "?mode=ro";
    if (immutable) {
        uri += "&immutable=1";
    }
    return uri;
}

// SQLite opens the database and its companions itself, waiting on a FIFO
// and reading any device: each is looked at first (through a non-blocking
// open) and must be a regular file; the companions may be absent.
void refuseUnlessRegularFiles(const fs::path& sqlite) {
    // The empty suffix is the database itself, which is never skipped as absent, so a database
    // that cannot be opened throws here.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = withSuffix(sqlite, suffix);
        if (*suffix != '\0' && !fileExists(file)) {
            continue;
        }
        std::error_code error;
        if (!OutsideFile::open(file, OutsideFile::unbounded, error)) {
            throw std::system_error(error, "cannot open " + file.string());
        }
    }
}

// Checks the files, then opens the URI without mutexes for use by this one thread. Collects every
// row with a non-empty id, its folder trimmed and blank folders dropped. Each failure builds its
// error before finalizing and closing, then throws.
std::vector<StateRow> readStateRows(const fs::path& sqlite, bool immutable) {
    refuseUnlessRegularFiles(sqlite);
    const std::string uri = stateDatabaseURI(sqlite, immutable);
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(uri.c_str(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 may return a handle even on failure; it is closed once the message has been
    // taken from it.
    if (opened != SQLITE_OK) {
        const auto error = sqliteError(db, opened, immutable ? "open immutable" : "open read-only");
        sqlite3_close(db);
        throw error;
    }
    // The agent may hold the file; waiting longer would stall the scan.
    sqlite3_busy_timeout(db, 100);
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(db, threadsQuery, -1, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        const auto error = sqliteError(db, prepared, "prepare threads query");
        sqlite3_finalize(statement);
        sqlite3_close(db);
        throw error;
    }
    std::vector<StateRow> rows;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* id =
            sqlite3_column_type(statement, 0) != SQLITE_NULL ? sqlite3_column_text(statement, 0) : nullptr;
        if (id == nullptr || *id == '\0') {
            continue;
        }
        std::optional<std::string> cwd;
        if (sqlite3_column_type(statement, 1) != SQLITE_NULL) {
            if (const unsigned char* text = sqlite3_column_text(statement, 1)) {
                cwd = trimmedNonEmpty(reinterpret_cast<const char*>(text));
            }
        }
        rows.push_back(StateRow{reinterpret_cast<const char*>(id), std::move(cwd)});
    }
    // Any end other than SQLITE_DONE, such as SQLITE_BUSY part way through, drops the rows read so
    // far and throws.
    if (stepped != SQLITE_DONE) {
        const auto error = sqliteError(db, stepped, "step threads query");
        sqlite3_finalize(statement);
        sqlite3_close(db);
        throw error;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Only busy, locked and cannot-open state database errors are worth a copy. Other exception types,
// such as the system_error from refuseUnlessRegularFiles, are not retried.
bool shouldRetryFromSnapshot(const std::exception& error) {
    const auto* stateError = dynamic_cast<const StateDatabaseError*>(&error);
    return stateError != nullptr &&
           (stateError->code() == SQLITE_BUSY || stateError->code() == SQLITE_LOCKED ||
            stateError->code() == SQLITE_CANTOPEN);
}

std::vector<StateRow>
withStateDatabaseSnapshot(const fs::path& sqlite, const fs::path& temporaryDirectory,
                          const std::function<std::vector<StateRow>(const fs::path& copy)>& perform) {
    std::error_code error;
    fs::create_directories(temporaryDirectory, error);
    const fs::path folder = temporaryDirectory / ("tb-codex-state-" + DeveloperLog::newUUID());
    // Owner-only from the start: the copy holds the user's data. mkdir also
    // refuses a folder (or a planted link) that is already there.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
    const FolderRemoval removal(folder);
    // mkdir's mode is reduced by the umask, so chmod sets exactly 0700. A umask of 0200 would
    // otherwise leave the owner unable to write the copies.
    if (::chmod(folder.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot protect " + folder.string());
    }
    const fs::path copy = folder / sqlite.filename();
    copyPrivately(sqlite, copy);
    // Companions are copied only when present, under the copy's name with the same suffix, so
    // SQLite finds them beside it.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fileExists(withSuffix(sqlite, suffix))) {
            copyPrivately(withSuffix(sqlite, suffix), withSuffix(copy, suffix));
        }
    }
    return perform(copy);
}

// Reads the live file first and moves to a private copy only on a retryable state error. Any other
// error, or a failure on the copy that the immutable retry does not cover, propagates.
std::vector<StateRow> loadStateRows(const fs::path& sqlite, const fs::path& temporaryDirectory) {
    try {
        return readStateRows(sqlite, false);
    } catch (const StateDatabaseError& error) {
        if (!shouldRetryFromSnapshot(error)) {
            throw;
        }
    }
    return withStateDatabaseSnapshot(sqlite, temporaryDirectory, [](const fs::path& copy) {
        try {
            return readStateRows(copy, false);
        } catch (const StateDatabaseError& error) {
            // A copy without a write-ahead log can be read as immutable,
            // which needs no locks and no shared-memory file.
            if (!fileExists(withSuffix(copy, "-wal")) && shouldRetryFromSnapshot(error)) {
                return readStateRows(copy, true);
            }
            throw;
        }
    });
}

// Both locations are read, the sqlite subfolder first, and their rows merged; an id seen in both
// keeps the first folder that is set. A failure at one location is kept and thrown only when the
// result is empty, so one broken location does not hide the other.
MetadataMap loadStateDatabase(const fs::path& codexHome, const fs::path& temporaryDirectory) {
    MetadataMap result;
    std::exception_ptr firstError;
    for (const fs::path& candidate :
         {codexHome / "sqlite" / "state_5.sqlite", codexHome / "state_5.sqlite"}) {
        if (!fileExists(candidate)) {
            continue;
        }
        try {
            for (auto& row : loadStateRows(candidate, temporaryDirectory)) {
                auto& entry = result[row.id];
                // The first working folder found for an id wins.
                if (!entry.cwd) {
                    entry = CodexSessionMetadata{std::nullopt, std::move(row.cwd)};
                }
            }
        } catch (const std::exception&) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (result.empty() && firstError) {
        std::rethrow_exception(firstError);
    }
    return result;
}

// Each of the five files adds "name=size:seconds.nanoseconds;" from stat, or "name=-;" when stat
// fails, as in "session_index.jsonl=-;" for a missing index. Equal signatures mean no file changed
// size or modification time.
std::string sourcesSignature(const fs::path& codexHome) {
    std::string signature;
    for (const char* relative : {"session_index.jsonl", "sqlite/state_5.sqlite", "sqlite/state_5.sqlite-wal",
                                 "state_5.sqlite", "state_5.sqlite-wal"}) {
        const fs::path file = codexHome / relative;
        struct stat status {};
        signature += relative;
        if (::stat(file.c_str(), &status) != 0) {
            signature += "=-;";
            continue;
        }
        signature += "=" + std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) +
                     "." + std::to_string(status.st_mtim.tv_nsec) + ";";
    }
    return signature;
}

MetadataMap load(const fs::path& codexHome) {
    return load(codexHome, ProcessEnvironment::temporaryDirectory(ProcessEnvironment::current()));
}

// Index errors are dropped silently; state errors are logged and return the index entries alone.
// Each state id takes the index's title and the state row's folder, since loadSessionIndex sets no
// folder. Ids found only in the index keep their title without a folder.
MetadataMap load(const fs::path& codexHome, const fs::path& temporaryDirectory) {
    MetadataMap map;
    try {
        map = loadSessionIndex(codexHome);
    } catch (const std::exception&) {
        map.clear();
    }
    MetadataMap state;
    try {
        state = loadStateDatabase(codexHome, temporaryDirectory);
    } catch (const std::exception& error) {
        Log::importer().error(std::string("failed to read Codex state metadata: ") + error.what());
        return map;
    }
    for (auto& [id, value] : state) {
        const auto indexed = map.find(id);
        CodexSessionMetadata merged;
        if (indexed != map.end()) {
            merged.title = indexed->second.title;
            merged.cwd = indexed->second.cwd ? indexed->second.cwd : value.cwd;
        } else {
            merged.cwd = value.cwd;
        }
        map[id] = std::move(merged);
    }
    return map;
}

} // namespace CodexSessionMetadataStore
} // namespace tb
