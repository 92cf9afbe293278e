#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb {

// A Codex thread's title and working folder, as the agent keeps them outside
// its rollouts.
struct CodexSessionMetadata {
    std::optional<std::string> title;
    std::optional<std::string> cwd;

    // The last component of the working folder, trailing separators ignored.
    std::optional<std::string> projectName() const;

    bool operator==(const CodexSessionMetadata&) const = default;
};

// The project name of a working folder: its last path component, or nothing
// for an absent or empty folder.
std::optional<std::string> codexProjectName(const std::optional<std::string>& cwd);

// Reads thread titles from the agent's session_index.jsonl and working folders
// from its state_5.sqlite, strictly read-only: the agent may have the database
// open, so a busy or locked file is read from a private copy instead.
namespace CodexSessionMetadataStore {

using MetadataMap = std::map<std::string, CodexSessionMetadata>;

// A failure of the state database: `code` is the primary SQLite result code,
// `extendedCode` the extended one; what() is "Codex state database <operation>
// failed: <message>".
class StateDatabaseError : public std::runtime_error {
public:
    static constexpr const char* domain = "CodexSessionMetadataStore.SQLite";

    StateDatabaseError(int code, int extendedCode, const std::string& description)
        : std::runtime_error(description), code_(code), extendedCode_(extendedCode) {}

    int code() const { return code_; }
    int extendedCode() const { return extendedCode_; }

private:
    int code_;
    int extendedCode_;
};

struct StateRow {
    std::string id;                 // never empty
    std::optional<std::string> cwd; // trimmed, never empty
};

// Both sources merged by session id: titles from the index, working folders
// from the database. Never fails; a source that cannot be read adds nothing.
// A copy of a busy database goes into a new 0700 folder in `temporaryDirectory`
// (the runtime folder when there is one) and is removed at once.
MetadataMap load(const std::filesystem::path& codexHome);
MetadataMap load(const std::filesystem::path& codexHome, const std::filesystem::path& temporaryDirectory);

// What load() reads, as the file system describes it: each source file's
// size and modification time, or its absence. While it stays the same, the
// sessions need no backfill from the sources again.
std::string sourcesSignature(const std::filesystem::path& codexHome);

// The building blocks of load(), each throwing what it cannot handle.
MetadataMap loadSessionIndex(const std::filesystem::path& codexHome);
MetadataMap loadStateDatabase(const std::filesystem::path& codexHome,
                              const std::filesystem::path& temporaryDirectory);
std::vector<StateRow> loadStateRows(const std::filesystem::path& sqlite,
                                    const std::filesystem::path& temporaryDirectory);
std::vector<StateRow> readStateRows(const std::filesystem::path& sqlite, bool immutable);

// A SQLite URI for the file, read-only ("immutable" only for a private copy).
// The path is percent-encoded, so "?", "#" and "%" in it stay part of the path.
std::string stateDatabaseURI(const std::filesystem::path& sqlite, bool immutable);

// Copies the database and its -wal and -shm files into a new private folder,
// runs `perform` on the copy, and removes the folder on every way out.
std::vector<StateRow> withStateDatabaseSnapshot(
    const std::filesystem::path& sqlite, const std::filesystem::path& temporaryDirectory,
    const std::function<std::vector<StateRow>(const std::filesystem::path& copy)>& perform);

// Busy (5), locked (6) and cannot-open (14) are worth a read from a copy.
bool shouldRetryFromSnapshot(const std::exception& error);

} // namespace CodexSessionMetadataStore
} // namespace tb
