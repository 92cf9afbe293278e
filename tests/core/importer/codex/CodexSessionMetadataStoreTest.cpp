/*
 * Tests how session titles and working folders are gathered from the agent's home. Titles come
 * from session_index.jsonl and folders from state databases, and load merges them into one map.
 * The helpers write those files directly. A state database locked by another connection is read
 * through a private copy in the runtime folder; withStateDatabaseSnapshot makes that copy and
 * removes it whether its body returns or throws. A failure to read the state database is logged
 * and leaves the titles in place.
 */
#include "core/importer/codex/CodexSessionMetadataStore.h"

#include "core/log/SystemLog.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/stat.h>

namespace tb {
namespace {

namespace store = CodexSessionMetadataStore;
using Metadata = CodexSessionMetadata;

// Writes the index file verbatim, so a test controls line endings and malformed lines byte for
// byte.
void writeIndex(const std::filesystem::path& home, const std::string& content) {
    std::filesystem::create_directories(home);
    std::ofstream(home / "session_index.jsonl", std::ios::binary) << content;
}

void writeState(const std::filesystem::path& file,
                const std::vector<std::pair<std::string, std::optional<std::string>>>& rows) {
    std::filesystem::create_directories(file.parent_path());
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE threads (id TEXT, cwd TEXT, title TEXT)");
    for (const auto& [id, cwd] : rows) {
        // A row whose folder is absent leaves parameter 2 unbound, which SQLite stores as NULL.
        SQLite::Statement insert(db, "INSERT INTO threads (id, cwd) VALUES (?, ?)");
        insert.bind(1, id);
        if (cwd) {
            insert.bind(2, *cwd);
        }
        insert.exec();
    }
}

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // The error-code overload makes a missing folder give an empty list instead of throwing, which
    // the tests read as nothing left behind.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(CodexSessionMetadataStoreTest, ReadsTitlesFromTheSessionIndex) {
    test::TempDir home;
    writeIndex(home.path(), "{\"id\":\"a\",\"thread_name\":\"  Fix login  \"}\n"
                            "{\"id\":\"b\",\"thread_name\":\"Keep\"}\r\n"
                            "\n"
                            "not json\n"
                            "[1,2]\n"
                            "{\"id\":\"\",\"thread_name\":\"skipped\"}\n"
                            "{\"id\":7,\"thread_name\":\"skipped\"}\n"
                            "{\"id\":\"c\",\"thread_name\":42}\n"
                            "{\"id\":\"d\",\"thread_name\":\"caf\xC3\"}\n"
                            "{\"id\":\"a\"}");
    // Line by line: a's padded title is trimmed, but a's last line has no title, so a ends with
    // none; b's CRLF is stripped; blank lines, non-JSON, arrays, and an empty or numeric id are
    // skipped; c's numeric title yields an entry with no title; d's incomplete UTF-8 byte becomes
    // the replacement character.
    EXPECT_EQ(store::loadSessionIndex(home.path()),
              (store::MetadataMap{{"a", Metadata{}},
                                  {"b", Metadata{"Keep", std::nullopt}},
                                  {"c", Metadata{}},
                                  {"d", Metadata{"caf\xEF\xBF\xBD", std::nullopt}}}))
        << "the last line of an id decides its title";
    test::TempDir empty;
    // A home without an index gives an empty map rather than an error.
    EXPECT_TRUE(store::loadSessionIndex(empty.path()).empty());
}

TEST(CodexSessionMetadataStoreTest, MergesTitlesWithWorkingFoldersOfBothDatabases) {
    test::TempDir home;
    test::TempDir runtime;
    writeIndex(
        home.path(),
        "{\"id\":\"both\",\"thread_name\":\"Title\"}\n{\"id\":\"index-only\",\"thread_name\":\"T\"}\n");
    // sqlite/state_5.sqlite is read before state_5.sqlite: its trimmed folder wins for both, its
    // blank folder for blank gives way to the other database's, and its empty id is dropped.
    writeState(home / "sqlite/state_5.sqlite",
               {{"both", " /w/first "}, {"blank", "  "}, {"state-only", "/w/state"}, {"", "/w/empty-id"}});
    writeState(home / "state_5.sqlite",
               {{"both", "/w/second"}, {"blank", "/w/second-blank"}, {"null", std::nullopt}});
    // Index titles and state folders join per id; null keeps an entry with neither, because its
    // row exists with a NULL folder.
    EXPECT_EQ(store::load(home.path(), runtime.path()),
              (store::MetadataMap{{"both", Metadata{"Title", "/w/first"}},
                                  {"blank", Metadata{std::nullopt, "/w/second-blank"}},
                                  {"index-only", Metadata{"T", std::nullopt}},
                                  {"null", Metadata{}},
                                  {"state-only", Metadata{std::nullopt, "/w/state"}}}));
}

TEST(CodexSessionMetadataStoreTest, ReadsALockedStateDatabaseThroughACopy) {
    test::TempDir home;
    test::TempDir runtime;
    const auto file = home / "sqlite/state_5.sqlite";
    writeState(file, {{"a", "/w/app"}});
    SQLite::Database agent(file.string(), SQLite::OPEN_READWRITE);
    // An exclusive transaction on another connection keeps any reader of the file out until the
    // rollback.
    agent.exec("BEGIN EXCLUSIVE");
    try {
        store::readStateRows(file, false);
        ADD_FAILURE() << "the lock should keep a reader out";
    } catch (const store::StateDatabaseError& error) {
        // 5 is SQLite's busy code, which shouldRetryFromSnapshot accepts.
        EXPECT_EQ(error.code(), 5);
        EXPECT_TRUE(store::shouldRetryFromSnapshot(error));
    }
    // load meets the same busy error, falls back to a copy, and still returns the folder.
    EXPECT_EQ(store::load(home.path(), runtime.path()),
              (store::MetadataMap{{"a", Metadata{std::nullopt, "/w/app"}}}));
    EXPECT_TRUE(entriesOf(runtime.path()).empty()) << "no snapshot folder is left behind";
    agent.exec("ROLLBACK");
}

TEST(CodexSessionMetadataStoreTest, KeepsTheSnapshotPrivate) {
    test::TempDir home;
    test::TempDir runtime;
    const auto file = home / "state_5.sqlite";
    writeState(file, {{"a", "/w/app"}});
    // An empty write-ahead log beside the database checks that the copy brings it along.
    std::ofstream(home / "state_5.sqlite-wal") << "";
    std::filesystem::path seen;
    const auto rows =
        store::withStateDatabaseSnapshot(file, runtime.path(), [&](const std::filesystem::path& copy) {
            seen = copy;
            struct stat folder {};
            EXPECT_EQ(::stat(copy.parent_path().c_str(), &folder), 0);
            // The snapshot folder allows only its owner, and the copied file has no group or other
            // permission bits.
            EXPECT_EQ(folder.st_mode & 07777, 0700u);
            EXPECT_EQ(copy.parent_path().parent_path(), runtime.path());
            EXPECT_EQ(copy.parent_path().filename().string().rfind("tb-codex-state-", 0), 0u);
            EXPECT_EQ(copy.filename(), "state_5.sqlite");
            struct stat copied {};
            EXPECT_EQ(::stat(copy.c_str(), &copied), 0);
            EXPECT_EQ(copied.st_mode & 0077, 0u);
            EXPECT_TRUE(std::filesystem::exists(copy.string() + "-wal"));
            // The write-ahead log is copied but the shared-memory index is not.
            EXPECT_FALSE(std::filesystem::exists(copy.string() + "-shm"));
            return store::readStateRows(copy, false);
        });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cwd, "/w/app");
    // After the body returns, the whole snapshot folder is gone.
    EXPECT_FALSE(std::filesystem::exists(seen.parent_path()));
}

TEST(CodexSessionMetadataStoreTest, RemovesTheSnapshotWhenTheBodyFails) {
    test::TempDir home;
    test::TempDir runtime;
    const auto file = home / "state_5.sqlite";
    writeState(file, {{"a", "/w/app"}});
    EXPECT_THROW(
        store::withStateDatabaseSnapshot(file, runtime.path(),
                                         [](const std::filesystem::path&) -> std::vector<store::StateRow> {
                                             throw std::runtime_error("body");
                                         }),
        std::runtime_error);
    // The body's exception passes through unchanged, and the runtime folder is still emptied.
    EXPECT_TRUE(entriesOf(runtime.path()).empty());
}

TEST(CodexSessionMetadataStoreTest, EncodesThePathOfTheStateDatabase) {
    // Space, ?, # and % in the path are percent-encoded; mode=ro follows in both cases, with
    // immutable=1 after it when the flag is true.
    EXPECT_EQ(store::stateDatabaseURI("/home/a b/c?d#e%f/state_5.sqlite", false),
              "file:///home/a%20b/c%3Fd%23e%25f/state_5.sqlite?mode=ro");
    EXPECT_EQ(store::stateDatabaseURI("/x/state_5.sqlite", true),
              "file:///x/state_5.sqlite?mode=ro&immutable=1");
    // A home whose name holds URI syntax is still read as a path.
    test::TempDir root;
    const auto home = root / "codex?mode=rwc#x%41";
    writeState(home / "state_5.sqlite", {{"a", "/w/app"}});
    // The home's name looks like URI options but is still opened as a path and read.
    EXPECT_EQ(store::load(home, root / "runtime"),
              (store::MetadataMap{{"a", Metadata{std::nullopt, "/w/app"}}}));
}

TEST(CodexSessionMetadataStoreTest, AnUnreadableStateDatabaseLeavesTheTitles) {
    test::TempDir home;
    test::TempDir runtime;
    writeIndex(home.path(), "{\"id\":\"a\",\"thread_name\":\"T\"}\n");
    // Plain text in place of the state database makes reading it fail.
    std::ofstream(home / "state_5.sqlite") << "this is not a database, only some text that is long enough";
    std::vector<std::string> logged;
    std::mutex mutex;
    Log::setMirror([&](const std::string& category, SystemLogType type, const std::string& line) {
        const std::lock_guard lock(mutex);
        if (category == "importer" && type == SystemLogType::error) {
            logged.push_back(line);
        }
    });
    // The index title survives the failure, and exactly one error line with the fixed prefix
    // reaches the importer log.
    EXPECT_EQ(store::load(home.path(), runtime.path()),
              (store::MetadataMap{{"a", Metadata{"T", std::nullopt}}}));
    Log::setMirror({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("failed to read Codex state metadata: Codex state database ", 0), 0u)
        << logged[0];
    EXPECT_TRUE(entriesOf(runtime.path()).empty());
}

TEST(CodexSessionMetadataStoreTest, NamesTheProjectAfterTheLastFolder) {
    // The project name is the last folder name, ignoring a trailing slash; an empty or absent path
    // gives no name.
    EXPECT_EQ(codexProjectName("/Users/ann/work/app"), "app");
    EXPECT_EQ(codexProjectName("/Users/ann/work/app/"), "app");
    EXPECT_EQ(codexProjectName(""), std::nullopt);
    EXPECT_EQ(codexProjectName(std::nullopt), std::nullopt);
}

} // namespace
} // namespace tb
