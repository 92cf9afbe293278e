/*
 * Checks how DatabaseManager and DatabasePool deal with a damaged database file. A file that is
 * not a database at all is renamed aside under a name carrying a UTC time, and a fresh database is
 * built in its place. Damage met only during use marks the pool damaged, leaves a marker file
 * beside the database and refuses writes; the next DatabaseManager on that path then sets the file
 * aside and rebuilds. setAside lists the renamed files so the tests can check their names and
 * contents.
 */
#include "core/storage/DatabaseManager.h"
#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace tb {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files of the folder other than the live database's own three.
std::vector<std::string> setAside(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Renamed files are recognised by the .corrupt- part of their name; sorting puts them in
        // the order of the time in the name.
        if (name.find(".corrupt-") != std::string::npos) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DatabaseDamageTest, SetAsideNamesCarryTheUTCTime) {
    // std::tm counts years from 1900 and months from 0, and timegm reads the fields as UTC, so the
    // expected name shows the same digits whatever the machine's time zone.
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = 11;
    utc.tm_mday = 15;
    utc.tm_hour = 15;
    utc.tm_min = 30;
    utc.tm_sec = 7;
    EXPECT_EQ(DatabaseManager::setAsideName("/x/tallybrook.sqlite", ::timegm(&utc)),
              "tallybrook.sqlite.corrupt-20261215T153007Z");
}

// The fixture: a file that is no database at all where the database belongs.
TEST(DatabaseDamageTest, AFileThatIsNoDatabaseIsSetAsideAndANewOneBuilt) {
    test::TempDir dir;
    const auto file = dir / "tallybrook.sqlite";
    // 8192 bytes of text cannot begin with the SQLite file header, so the open fails and the file
    // counts as no database.
    const std::string garbage(8192, 'x');
    std::ofstream(file, std::ios::binary) << garbage;

    DatabaseManager manager(file);
    // An empty sessions table in the new file shows it was built and migrated.
    EXPECT_EQ(manager.pool().read(
                  [](SQLite::Database& db) { return test::scalar(db, "SELECT COUNT(*) FROM sessions"); }),
              0);
    const auto aside = setAside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(tallybrook\.sqlite\.corrupt-\d{8}T\d{6}Z)")))
        << aside[0];
    // The set-aside file keeps the original bytes unchanged.
    EXPECT_EQ(readFile(dir / aside[0]), garbage);
}

// The fixture: one page of a table overwritten, so that the file opens but a
// read of that table meets the damage.
TEST(DatabaseDamageTest, DamageMetInUseStopsWritesAndTheNextStartRebuilds) {
    test::TempDir dir;
    const auto file = dir / "tallybrook.sqlite";
    std::int64_t page = 0;
    std::int64_t pageSize = 0;
    {
        DatabaseManager manager(file);
        manager.pool().write([](SQLite::Database& db) {
            db.exec("CREATE TABLE filler (x TEXT)");
            // 400 rows of 1000 characters each make the table span many pages, so the table cannot
            // be read whole without its root page.
            db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                    "INSERT INTO filler SELECT printf('%.1000c', 'a') FROM n");
        });
        manager.pool().writeWithoutTransaction([&](SQLite::Database& db) {
            // A TRUNCATE checkpoint copies every WAL page into the main file and empties the WAL,
            // so the bytes overwritten below are the ones a later read uses.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            page = test::scalar(db, "SELECT rootpage FROM sqlite_master WHERE name = 'filler'");
            pageSize = test::scalar(db, "PRAGMA page_size");
        });
    }
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        // SQLite numbers pages from 1, so page n starts at (n - 1) × page size; page 3 with
        // 4096-byte pages starts at byte 8192.
        out.seekp((page - 1) * pageSize);
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    {
        DatabaseManager manager(file);
        DatabasePool& pool = manager.pool();
        // Opening does not read the table, so the damage is not yet known.
        EXPECT_FALSE(pool.isDamaged());
        try {
            pool.read([](SQLite::Database& db) { return test::scalar(db, "SELECT COUNT(x) FROM filler"); });
            ADD_FAILURE() << "the damaged page read without an error";
        } catch (const SQLite::Exception& error) {
            // reportsDamage must class this read error as damage, and after it the pool reports
            // itself damaged.
            EXPECT_TRUE(DatabasePool::reportsDamage(error)) << error.what();
        }
        EXPECT_TRUE(pool.isDamaged());
        EXPECT_TRUE(fs::exists(DatabasePool::damageMarker(file)));
        // Nothing more is written, and the error says what to do.
        EXPECT_THROW(pool.write([](SQLite::Database& db) { db.exec("DELETE FROM sessions"); }),
                     DatabaseDamagedError);
        EXPECT_NE(pool.damageText().find("damaged"), std::string::npos);
        // Damage met in use renames nothing while the file is open.
        EXPECT_TRUE(setAside(dir.path()).empty());
    }
    // After the next open the marker is gone, the filler table is absent and a set-aside file
    // exists, so the damaged file was replaced by a new database.
    DatabaseManager rebuilt(file);
    EXPECT_FALSE(rebuilt.pool().isDamaged());
    EXPECT_FALSE(fs::exists(DatabasePool::damageMarker(file)));
    EXPECT_EQ(rebuilt.pool().read([](SQLite::Database& db) {
        return test::scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'filler'");
    }),
              0);
    const auto aside = setAside(dir.path());
    ASSERT_FALSE(aside.empty());
    // The trailing .* allows a suffix after the time in the set-aside name.
    EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(tallybrook\.sqlite\.corrupt-\d{8}T\d{6}Z.*)")))
        << aside[0];
}

} // namespace
} // namespace tb
