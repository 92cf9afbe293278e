/*
 * Tests how DatabaseManager places, moves, protects and opens the database file. The legacy-move
 * tests build an earlier product's database and check that migrateLegacyDatabaseIfNeeded moves the
 * file with its -wal into the new folder only when the new database is absent, refuses when a
 * companion file is in the way, puts back a partial move, and stops when the folder can't be made;
 * moveWithoutReplacing is its rename, and an injected mover replaces it to force failures. Other
 * tests check owner-only modes under any umask, the rebuilding of sessions deleted under their
 * events, and read-only opening, where readOnlyOpening, run as an unprivileged user, returns the
 * first thing that went wrong or an empty text.
 */
#include "core/storage/DatabaseManager.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/storage/Migrations.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tb {
namespace {

namespace fs = std::filesystem;
using Result = DatabaseManager::LegacyMoveOutcome::Result;
using test::column;

// Creates or truncates the file; a failure to open is silent.
void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error_code overload makes a missing folder give an empty set instead of throwing.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The earlier product's database as a running copy leaves it: migrated up to
// v10, with a session that exists only in the committed -wal file.
void makeLegacyDatabase(const fs::path& root) {
    const fs::path folder = root / "Lanternfen";
    fs::create_directories(folder);
    const fs::path file = folder / "lanternfen.sqlite";
    {
        DatabasePool pool(file);
        MigrationRunner runner;
        Migrations::registerIn(runner);
        // Stops at migration 10, so opening the moved file later must run every later migration.
        runner.migrate(pool, 10);
        pool.write([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) "
                    "VALUES ('earlier-session', 'earlier-session', 't', 't')");
        });
        // With the -wal kept on close, the move must carry it or the session is lost.
        pool.writeWithoutTransaction([](SQLite::Database& db) { test::keepWalOnClose(db); });
    }
    // Removing -shm leaves exactly the two files the move tests expect.
    fs::remove(folder / "lanternfen.sqlite-shm");
    ASSERT_TRUE(fs::exists(folder / "lanternfen.sqlite-wal"));
}

// A bare pool opens the file without DatabaseManager's migrations or legacy move, to show what
// data it holds.
std::vector<std::string> sessionsIn(const fs::path& file) {
    DatabasePool pool(file);
    return pool.read([](SQLite::Database& db) { return column(db, "SELECT session_id FROM sessions"); });
}

class LegacyMoveTest : public ::testing::Test {
protected:
    test::TempDir root;
    fs::path legacyFolder() const { return root / "Lanternfen"; }
    fs::path newFolder() const { return root / "Tallybrook"; }
    fs::path newFile() const { return newFolder() / "tallybrook.sqlite"; }
};

TEST_F(LegacyMoveTest, FirstStartWithNeitherDatabaseCreatesAPrivateFolderAndAMigratedFile) {
    // With no earlier database the check does nothing and creates no folder; the folder comes only
    // from DatabaseManager.
    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::notNeeded);
    EXPECT_FALSE(fs::exists(newFolder()));

    DatabaseManager manager(newFile());
    EXPECT_TRUE(fs::exists(newFile()));
    // Masking with perms::all drops the type bits; owner_all is 0700.
    EXPECT_EQ(fs::status(newFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    manager.pool().read([](SQLite::Database& db) {
        EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), test::allMigrationIds);
        EXPECT_EQ(test::scalar(db, "SELECT count(*) FROM sessions"), 0);
    });
}

TEST_F(LegacyMoveTest, TheDatabaseAndItsWalMoveTogetherAndTheEmptiedFolderGoes) {
    makeLegacyDatabase(root.path());

    const auto outcome = DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path());
    EXPECT_EQ(outcome.result, Result::moved);
    // Two files: the database and its -wal.
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_FALSE(fs::exists(legacyFolder()));
    EXPECT_EQ(namesIn(newFolder()), (std::set<std::string>{"tallybrook.sqlite", "tallybrook.sqlite-wal"}));
    EXPECT_EQ(fs::status(newFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    DatabaseManager manager(newFile());
    manager.pool().read([](SQLite::Database& db) {
        // The session held only in the -wal survives, and the version-10 schema is migrated to the
        // latest.
        EXPECT_EQ(column(db, "SELECT session_id FROM sessions"), std::vector<std::string>{"earlier-session"});
        EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), test::allMigrationIds);
    });

    // Once the new file exists every later check stops at once.
    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::notNeeded);
}

TEST_F(LegacyMoveTest, OtherFilesInTheEarlierFolderKeepIt) {
    // Only the database files move; the earlier folder is removed only when the move empties it.
    makeLegacyDatabase(root.path());
    writeFile(legacyFolder() / "notes.txt", "keep me");

    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::moved);
    EXPECT_EQ(namesIn(legacyFolder()), std::set<std::string>{"notes.txt"});
}

TEST_F(LegacyMoveTest, WhenBothDatabasesExistNothingMoves) {
    makeLegacyDatabase(root.path());
    fs::create_directories(newFolder());
    // Even an empty new file counts as existing, so the earlier database stays where it is.
    writeFile(newFile(), "");

    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::notNeeded);
    EXPECT_EQ(namesIn(legacyFolder()), (std::set<std::string>{"lanternfen.sqlite", "lanternfen.sqlite-wal"}));
    EXPECT_EQ(namesIn(newFolder()), std::set<std::string>{"tallybrook.sqlite"});
}

TEST_F(LegacyMoveTest, AnExistingDestinationCompanionMeansNothingMovesAtAll) {
    // A stale -wal or -shm beside the moved file would be replayed into it.
    for (const char* suffix : {"-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        test::TempDir caseRoot;
        makeLegacyDatabase(caseRoot.path());
        const fs::path stale = caseRoot / "Tallybrook" / (std::string("tallybrook.sqlite") + suffix);
        fs::create_directories(stale.parent_path());
        writeFile(stale, "stale");

        const auto outcome = DatabaseManager::migrateLegacyDatabaseIfNeeded(caseRoot.path());
        // A single companion in the way stops the whole move before any file goes, and the session
        // stays readable in the earlier file.
        EXPECT_EQ(outcome.result, Result::moveFailed);
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(namesIn(caseRoot / "Lanternfen"),
                  (std::set<std::string>{"lanternfen.sqlite", "lanternfen.sqlite-wal"}));
        // The stale file is neither removed nor overwritten.
        EXPECT_EQ(namesIn(stale.parent_path()), std::set<std::string>{stale.filename().string()});
        EXPECT_EQ(readFile(stale), "stale");
        EXPECT_EQ(sessionsIn(caseRoot / "Lanternfen" / "lanternfen.sqlite"),
                  std::vector<std::string>{"earlier-session"});
    }
}

TEST_F(LegacyMoveTest, AMoveThatFailsMidwayPutsBackWhatHadMoved) {
    struct FailureCase {
        const char* failingSuffix;
        bool withShm;
    };
    // Each case fails on a different companion; afterwards every file must be back in the earlier
    // folder and the new folder empty.
    for (const FailureCase failure : {FailureCase{"-wal", false}, FailureCase{"-shm", true}}) {
        SCOPED_TRACE(failure.failingSuffix);
        test::TempDir caseRoot;
        makeLegacyDatabase(caseRoot.path());
        std::set<std::string> legacyNames{"lanternfen.sqlite", "lanternfen.sqlite-wal"};
        if (failure.withShm) {
            writeFile(caseRoot / "Lanternfen" / "lanternfen.sqlite-shm", "");
            legacyNames.insert("lanternfen.sqlite-shm");
        }
        // The real rename, failing for one source as a full disk or a
        // vanished volume would.
        const std::string failingName = std::string("lanternfen.sqlite") + failure.failingSuffix;
        // Every other file goes through the real rename, so the files moved before the failure are
        // real moves the put-back must undo.
        const auto mover = [&](const fs::path& from, const fs::path& to) {
            if (from.filename() == failingName) {
                return std::make_error_code(std::errc::io_error);
            }
            return DatabaseManager::moveWithoutReplacing(from, to);
        };

        const auto outcome = DatabaseManager::migrateLegacyDatabaseIfNeeded(caseRoot.path(), mover);
        EXPECT_EQ(outcome.result, Result::moveFailed);
        // No file is left at the destination after the put-back.
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(namesIn(caseRoot / "Lanternfen"), legacyNames);
        EXPECT_TRUE(namesIn(caseRoot / "Tallybrook").empty());
        EXPECT_EQ(sessionsIn(caseRoot / "Lanternfen" / "lanternfen.sqlite"),
                  std::vector<std::string>{"earlier-session"});
    }
}

TEST_F(LegacyMoveTest, AFolderThatCannotBeCreatedStopsTheMove) {
    makeLegacyDatabase(root.path());
    // A regular file where the folder belongs makes creating the folder fail.
    writeFile(newFolder(), "a file where the folder belongs");

    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result,
              Result::createDirectoryFailed);
    EXPECT_EQ(namesIn(legacyFolder()), (std::set<std::string>{"lanternfen.sqlite", "lanternfen.sqlite-wal"}));
}

TEST_F(LegacyMoveTest, MovingWithoutReplacingRefusesATakenName) {
    writeFile(root / "from", "new");
    writeFile(root / "to", "old");
    // A taken destination gives file_exists and keeps its content, where a plain POSIX rename
    // would replace it.
    EXPECT_EQ(DatabaseManager::moveWithoutReplacing(root / "from", root / "to"),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(readFile(root / "to"), "old");
    // An empty error_code converts to false, which means the move succeeded.
    EXPECT_FALSE(DatabaseManager::moveWithoutReplacing(root / "from", root / "free"));
    EXPECT_EQ(readFile(root / "free"), "new");
}

TEST(DatabaseManagerTest, TheDefaultLocationIsInTheDataFolderAndTakesTheEarlierDatabase) {
    test::TempDir home;
    // HOME and XDG_DATA_HOME choose the data folder, and the earlier database is built there
    // before defaultURL is asked.
    const Environment environment{{"HOME", home.path().string()},
                                  {"XDG_DATA_HOME", (home / "data").string()}};
    const Arguments arguments{"tallybrook"};
    const fs::path root = LocalQAEnvironment::applicationSupportDirectory(environment, arguments);
    makeLegacyDatabase(root);

    const fs::path url = DatabaseManager::defaultURL(environment, arguments);
    EXPECT_EQ(url, root / "Tallybrook" / "tallybrook.sqlite");
    EXPECT_TRUE(fs::exists(url));
    // defaultURL also runs the legacy move, which empties and removes the earlier folder.
    EXPECT_FALSE(fs::exists(root / "Lanternfen"));
}

// Sets the process umask for one scope.
class ScopedUmask {
public:
    // umask sets the new mask and returns the old one, which the destructor restores.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    // No copies, so the previous mask is restored exactly once.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // 07777 keeps the permission bits with setuid, setgid and sticky; a failed stat gives 07777,
    // which never equals an expected mode.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

TEST(DatabaseManagerTest, TheDatabaseFilesAndTheirFolderAreOwnerOnlyWhateverTheUmaskAndTheFolderWas) {
    // Under 022 a plain create gives 0644 files and under 0 it gives 0666; both must end at 0600,
    // so the open sets the modes itself instead of leaving them to the umask.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        test::TempDir root;
        const fs::path folder = root / "Tallybrook";
        const fs::path url = folder / "tallybrook.sqlite";
        {
            ScopedUmask umask(mask);
            // A folder made by hand, and companions an older copy left readable.
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ::chmod(folder.c_str(), 0755);
            // The open must tighten the hand-made 0755 folder to 0700.
            DatabaseManager manager(url);
            manager.pool().write([](SQLite::Database& db) { db.exec("CREATE TABLE t (x)"); });
            // The write creates the -wal, so the companions can be checked beside the file.
            ASSERT_TRUE(fs::exists(fs::path(url.string() + "-wal")));
            for (const char* file : {"", "-wal", "-shm"}) {
                EXPECT_EQ(modeOf(url.string() + file), 0600u) << file;
            }
            EXPECT_EQ(modeOf(folder), 0700u);
        }
        {
            ScopedUmask umask(mask);
            // Loosens every file and the folder again to check that an existing database is
            // tightened on reopen, not only a new one.
            for (const char* file : {"", "-wal", "-shm"}) {
                ::chmod((url.string() + file).c_str(), 0644);
            }
            ::chmod(folder.c_str(), 0755);
            DatabaseManager manager(url);
            for (const char* file : {"", "-wal", "-shm"}) {
                // Companions may be gone after the first manager closed, so only those present are
                // checked.
                if (fs::exists(url.string() + file)) {
                    EXPECT_EQ(modeOf(url.string() + file), 0600u) << "reopened " << file;
                }
            }
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
}

TEST(DatabaseManagerTest, EventsAnOlderCopyLeftWithoutASessionKeepTheFileOpenableAndWhole) {
    test::TempDir root;
    const fs::path url = root / "tallybrook.sqlite";
    {
        DatabasePool pool(url);
        MigrationRunner runner;
        Migrations::registerIn(runner);
        runner.migrate(pool, 10);
        pool.writeWithoutTransaction([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) "
                    "VALUES ('kept', 'kept', 't', 't'), ('gone', 'gone', 't', 't')");
            db.exec(
                "INSERT INTO usage_events (session_id, timestamp, model_id, input_tokens, provider) VALUES "
                "('kept', '2025-01-01T00:00:00.000Z', 'gpt-5', 10, 'codex'), "
                "('gone', '2025-01-02T00:00:00.000Z', 'gpt-5', 20, 'codex'), "
                "('gone', '2025-01-01T00:00:00.000Z', 'claude-opus-4-6', 30, 'claude')");
            // With keys off the session can be deleted while its events remain.
            db.exec("PRAGMA foreign_keys = OFF");
            db.exec("DELETE FROM sessions WHERE session_id = 'gone'");
            db.exec("PRAGMA foreign_keys = ON");
        });
    }

    DatabaseManager manager(url);
    manager.pool().read([](SQLite::Database& db) {
        // 10 + 20 + 30 = 60, so no event was dropped.
        EXPECT_EQ(test::scalar(db, "SELECT SUM(input_tokens) FROM usage_events"), 60);
        // The kept session is untouched, and the deleted one is rebuilt from its events: its time
        // and provider come from the earlier of its two events, the one with 30 tokens.
        EXPECT_EQ(column(db, "SELECT session_id || ' ' || created_at || ' ' || provider FROM sessions "
                             "ORDER BY session_id"),
                  (std::vector<std::string>{"gone 2025-01-01T00:00:00.000Z claude", "kept t codex"}));
        // No row from foreign_key_check means every event has its session again.
        EXPECT_FALSE(SQLite::Statement(db, "PRAGMA foreign_key_check").executeStep());
        EXPECT_EQ(test::scalar(db, "SELECT COUNT(*) FROM schema_migrations"),
                  static_cast<std::int64_t>(test::allMigrationIds.size()));
    });
}

// A database with two sessions, as a copy that ran and quit leaves it.
void makeDatabaseWithTwoSessions(const fs::path& url) {
    DatabaseManager manager(url);
    manager.pool().write([](SQLite::Database& db) {
        db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) VALUES "
                "('a', 'a', 't', 't'), ('b', 'b', 't', 't')");
    });
}

// Joins the file and its -wal with a separator, so a change to either shows; a missing -wal reads
// as empty.
std::string bytesOf(const fs::path& url) {
    return readFile(url) + "|" + readFile(url.string() + "-wal");
}

// Run as a user the permissions bind: opens the file, which must come up
// read-only with both sessions readable, refuse writes, and leave the file
// as it was. Returns what went wrong, or nothing.
std::string readOnlyOpening(const fs::path& url, DatabaseManager::ReadOnlyReason::Part part,
                            const std::string& detail, bool immutable) {
    // Taken before opening, so the checks after the scope see any change the open made.
    const std::string before = bytesOf(url);
    const std::set<std::string> filesBefore = namesIn(url.parent_path());
    {
        DatabaseManager manager(url);
        DatabasePool& pool = manager.pool();
        if (!pool.isReadOnly()) {
            return "opened for writing";
        }
        if (pool.isImmutable() != immutable) {
            return immutable ? "not read as immutable" : "read as immutable";
        }
        // The reason must name the failing part, file or folder, and carry the system's error
        // text.
        const auto reason = manager.readOnlyReason();
        if (!reason || reason->part != part || reason->detail != detail) {
            return "gave the reason " + (reason ? reason->detail : std::string("none"));
        }
        if (pool.read([](SQLite::Database& db) {
                return test::scalar(db, "SELECT COUNT(*) FROM sessions");
            }) != 2) {
            return "did not read the stored sessions";
        }
        // A write must raise DatabaseReadOnlyError; any other exception escapes this helper.
        try {
            pool.write([](SQLite::Database& db) { db.exec("DELETE FROM sessions"); });
            return "wrote";
        } catch (const DatabaseReadOnlyError&) {
        }
    }
    if (bytesOf(url) != before) {
        return "changed the file";
    }
    // The -shm (and an empty -wal) SQLite's readers make beside a file in a
    // folder that can be written are its own; nothing else appears.
    for (const std::string& name : namesIn(url.parent_path())) {
        // Any other new file in the folder is a failure.
        if (!filesBefore.contains(name) && name != url.filename().string() + "-shm" &&
            name != url.filename().string() + "-wal") {
            return "left " + name;
        }
    }
    return "";
}

TEST(DatabaseManagerTest, ADatabaseFileThatCannotBeWrittenOpensReadOnlyAndStaysAsItWas) {
    test::TempDir root;
    const fs::path folder = root / "data";
    fs::create_directory(folder);
    const fs::path url = folder / "tallybrook.sqlite";
    makeDatabaseWithTwoSessions(url);
    const std::string outcome = test::runUnprivileged(folder, [&]() -> std::string {
        ::chmod(url.c_str(), 0400);
        return readOnlyOpening(url, DatabaseManager::ReadOnlyReason::Part::file, "Permission denied", false);
    });
    EXPECT_EQ(outcome, "");
}

// The folder belongs to another user: the file's owner cannot make it
// writable again (as the open would, for a folder of its own).
class DatabaseInAFolderOfAnotherUserTest : public ::testing::Test {
protected:
    // Only the superuser can give files away and run as another user, so the tests are skipped
    // otherwise.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs a folder that belongs to another user";
        }
        ::chmod(root.path().c_str(), 0755);
        fs::create_directory(folder);
        makeDatabaseWithTwoSessions(url);
    }
    void TearDown() override { ::chmod(folder.c_str(), 0700); }

    // Hands the file to the unprivileged user, with the folder, and the -wal
    // and -shm when there, left the superuser's and only readable to others.
    void giveAwayTheFiles() {
        ::chmod(folder.c_str(), 0755);
        ::chown(url.c_str(), test::unprivileged::nobody, test::unprivileged::nobody);
        for (const char* suffix : {"-wal", "-shm"}) {
            ::chmod((url.string() + suffix).c_str(), 0644);
        }
    }
    std::string asAnotherUser(const std::function<std::string()>& body) {
        // A separate folder for the unprivileged process to run in.
        fs::create_directory(work);
        return test::runUnprivileged(work, body);
    }

    test::TempDir root;
    const fs::path folder = root / "data";
    const fs::path work = root / "work";
    const fs::path url = folder / "tallybrook.sqlite";
};

TEST_F(DatabaseInAFolderOfAnotherUserTest, ACleanlyClosedFileIsReadAsImmutable) {
    giveAwayTheFiles();
    // A manager that closed normally leaves no -wal, which is the state read as immutable.
    ASSERT_FALSE(fs::exists(url.string() + "-wal"));
    EXPECT_EQ(asAnotherUser([&] {
                  return readOnlyOpening(url, DatabaseManager::ReadOnlyReason::Part::folder,
                                         "Permission denied", true);
              }),
              "");
}

TEST_F(DatabaseInAFolderOfAnotherUserTest, ChangesLeftInTheWalAreReadThroughTheIndexLeftBesideIt) {
    {
        DatabasePool pool(url);
        // A deletion and an insertion are left in the kept -wal, so a correct reader sees a and c,
        // not a and b.
        pool.write([](SQLite::Database& db) { db.exec("DELETE FROM sessions WHERE session_id = 'b'"); });
        pool.write([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) VALUES "
                    "('c', 'c', 't', 't')");
        });
        pool.writeWithoutTransaction([](SQLite::Database& db) { test::keepWalOnClose(db); });
    }
    // A non-empty -wal shows the changes were not checkpointed into the file.
    ASSERT_GT(fs::file_size(url.string() + "-wal"), 0U);
    giveAwayTheFiles();
    EXPECT_EQ(asAnotherUser([&]() -> std::string {
                  const std::string outcome = readOnlyOpening(
                      url, DatabaseManager::ReadOnlyReason::Part::folder, "Permission denied", false);
                  if (!outcome.empty()) {
                      return outcome;
                  }
                  // A second open reads the session ids themselves, which readOnlyOpening only
                  // counts.
                  DatabaseManager manager(url);
                  return manager.pool().read([](SQLite::Database& db) {
                      return test::column(db, "SELECT session_id FROM sessions ORDER BY session_id");
                  }) == std::vector<std::string>{"a", "c"}
                             ? ""
                             : "did not read what the -wal holds";
              }),
              "");
}

TEST_F(DatabaseInAFolderOfAnotherUserTest, NothingIsShownWhereAReadWouldBeWrongOrCouldNotBeMade) {
    struct Case {
        const char* name;
        // Changes the closed database as the superuser.
        void (*prepare)(const fs::path& url);
        const char* says;
    };
    // Each case leaves a state in which the read-only open must throw rather than show data, and
    // gives a fragment the error text must contain.
    const Case cases[] = {
        {"a -wal with changes but no index beside it",
         [](const fs::path& url) {
             {
                 DatabasePool pool(url);
                 pool.write([](SQLite::Database& db) { db.exec("DELETE FROM sessions"); });
                 pool.writeWithoutTransaction([](SQLite::Database& db) { test::keepWalOnClose(db); });
             }
             // The -wal keeps its changes while the -shm beside it is removed.
             fs::remove(url.string() + "-shm");
         },
         "Its -wal file holds changes"},
        {"a schema from an earlier version",
         [](const fs::path& url) {
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 fs::remove(url.string() + suffix);
             }
             DatabasePool pool(url);
             MigrationRunner runner;
             Migrations::registerIn(runner);
             // A version-10 schema would need migrating.
             runner.migrate(pool, 10);
         },
         "It was written by an earlier version"},
        {"no database yet",
         [](const fs::path& url) {
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 fs::remove(url.string() + suffix);
             }
         },
         ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(url);
        giveAwayTheFiles();
        const std::string before = bytesOf(url);
        // Constructing the manager must throw SQLite::Exception; reaching the return means it
        // opened.
        EXPECT_EQ(asAnotherUser([&]() -> std::string {
                      try {
                          DatabaseManager manager(url);
                          return "opened it";
                      } catch (const SQLite::Exception& error) {
                          // rfind at position 0 checks that the text starts with the line naming
                          // the file and the folder's error, then the case fragment and the advice
                          // must appear anywhere.
                          const std::string text = error.what();
                          // The reason is in the line itself, not only SQLite's words.
                          if (text.rfind("Can't write to the database file " + url.string() +
                                             " (its folder can't be written: Permission denied).",
                                         0) != 0 ||
                              text.find(c.says) == std::string::npos ||
                              text.find("Make sure it and its folder belong to you and can be written.") ==
                                  std::string::npos) {
                              return "said: " + text;
                          }
                          return "";
                      }
                  }),
                  "");
        // A failed open leaves the file and its -wal as they were.
        EXPECT_EQ(bytesOf(url), before);
    }
}

} // namespace
} // namespace tb
