#include "core/storage/DatabaseManager.h"

#include "core/env/LocalQAEnvironment.h"
#include "core/storage/Migrations.h"
#include "core/storage/StorageTestSupport.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace tb {
namespace {

namespace fs = std::filesystem;
using Result = DatabaseManager::LegacyMoveOutcome::Result;
using test::column;

void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
        runner.migrate(pool, 10);
        pool.write([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (session_id, root_session_id, created_at, imported_at) "
                    "VALUES ('earlier-session', 'earlier-session', 't', 't')");
        });
        pool.writeWithoutTransaction([](SQLite::Database& db) { test::keepWalOnClose(db); });
    }
    fs::remove(folder / "lanternfen.sqlite-shm");
    ASSERT_TRUE(fs::exists(folder / "lanternfen.sqlite-wal"));
}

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
    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::notNeeded);
    EXPECT_FALSE(fs::exists(newFolder()));

    DatabaseManager manager(newFile());
    EXPECT_TRUE(fs::exists(newFile()));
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
    EXPECT_EQ(outcome.moved, 2);
    EXPECT_FALSE(fs::exists(legacyFolder()));
    EXPECT_EQ(namesIn(newFolder()), (std::set<std::string>{"tallybrook.sqlite", "tallybrook.sqlite-wal"}));
    EXPECT_EQ(fs::status(newFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    DatabaseManager manager(newFile());
    manager.pool().read([](SQLite::Database& db) {
        EXPECT_EQ(column(db, "SELECT session_id FROM sessions"), std::vector<std::string>{"earlier-session"});
        EXPECT_EQ(MigrationRunner::appliedIdentifiers(db), test::allMigrationIds);
    });

    // Once the new file exists every later check stops at once.
    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::notNeeded);
}

TEST_F(LegacyMoveTest, OtherFilesInTheEarlierFolderKeepIt) {
    makeLegacyDatabase(root.path());
    writeFile(legacyFolder() / "notes.txt", "keep me");

    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result, Result::moved);
    EXPECT_EQ(namesIn(legacyFolder()), std::set<std::string>{"notes.txt"});
}

TEST_F(LegacyMoveTest, WhenBothDatabasesExistNothingMoves) {
    makeLegacyDatabase(root.path());
    fs::create_directories(newFolder());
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
        EXPECT_EQ(outcome.result, Result::moveFailed);
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(namesIn(caseRoot / "Lanternfen"),
                  (std::set<std::string>{"lanternfen.sqlite", "lanternfen.sqlite-wal"}));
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
        const auto mover = [&](const fs::path& from, const fs::path& to) {
            if (from.filename() == failingName) {
                return std::make_error_code(std::errc::io_error);
            }
            return DatabaseManager::moveWithoutReplacing(from, to);
        };

        const auto outcome = DatabaseManager::migrateLegacyDatabaseIfNeeded(caseRoot.path(), mover);
        EXPECT_EQ(outcome.result, Result::moveFailed);
        EXPECT_EQ(outcome.moved, 0);
        EXPECT_EQ(namesIn(caseRoot / "Lanternfen"), legacyNames);
        EXPECT_TRUE(namesIn(caseRoot / "Tallybrook").empty());
        EXPECT_EQ(sessionsIn(caseRoot / "Lanternfen" / "lanternfen.sqlite"),
                  std::vector<std::string>{"earlier-session"});
    }
}

TEST_F(LegacyMoveTest, AFolderThatCannotBeCreatedStopsTheMove) {
    makeLegacyDatabase(root.path());
    writeFile(newFolder(), "a file where the folder belongs");

    EXPECT_EQ(DatabaseManager::migrateLegacyDatabaseIfNeeded(root.path()).result,
              Result::createDirectoryFailed);
    EXPECT_EQ(namesIn(legacyFolder()), (std::set<std::string>{"lanternfen.sqlite", "lanternfen.sqlite-wal"}));
}

TEST_F(LegacyMoveTest, MovingWithoutReplacingRefusesATakenName) {
    writeFile(root / "from", "new");
    writeFile(root / "to", "old");
    EXPECT_EQ(DatabaseManager::moveWithoutReplacing(root / "from", root / "to"),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(readFile(root / "to"), "old");
    EXPECT_FALSE(DatabaseManager::moveWithoutReplacing(root / "from", root / "free"));
    EXPECT_EQ(readFile(root / "free"), "new");
}

TEST(DatabaseManagerTest, TheDefaultLocationIsInTheDataFolderAndTakesTheEarlierDatabase) {
    test::TempDir home;
    const Environment environment{{"HOME", home.path().string()},
                                  {"XDG_DATA_HOME", (home / "data").string()}};
    const Arguments arguments{"tallybrook"};
    const fs::path root = LocalQAEnvironment::applicationSupportDirectory(environment, arguments);
    makeLegacyDatabase(root);

    const fs::path url = DatabaseManager::defaultURL(environment, arguments);
    EXPECT_EQ(url, root / "Tallybrook" / "tallybrook.sqlite");
    EXPECT_TRUE(fs::exists(url));
    EXPECT_FALSE(fs::exists(root / "Lanternfen"));
}

} // namespace
} // namespace tb
