/*
 * Drives ImportEngine end to end against rollout files written into a temporary agent home and a
 * real DatabaseManager database, then checks the rows in sessions, usage_events,
 * rate_limit_samples and import_state. The fixture builds each engine with a fixed, advanceable
 * clock, a runtime folder for snapshots and a chosen distribution channel, so imported_at and
 * import_state times are predictable. Each performScan returns a ScanReport whose fields are, in
 * order, files scanned, files changed, sessions, events, samples, errors and a final flag. Between
 * scans, tests rewrite, rename, touch or scramble files to check which rollouts are reopened and
 * how a session split across files is merged.
 */
#include "core/importer/codex/ImportEngine.h"

#include "core/importer/codex/CodexRolloutLines.h"
#include "core/log/SystemLog.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/StorageTestSupport.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace tb {
namespace {

namespace lines = test::CodexRolloutLines;
using test::column;
using test::scalar;

constexpr const char* uuidA = "0199aaaa-0000-7000-8000-00000000000a";
constexpr const char* uuidB = "0199aaaa-0000-7000-8000-00000000000b";
constexpr const char* uuidC = "0199aaaa-0000-7000-8000-00000000000c";

// Builds the file name the agent gives a rollout, with the uuid just before the extension; every
// name gets the same fixed time.
std::string rolloutName(const std::string& uuid) {
    return "rollout-2025-11-03T10-00-00-" + uuid + ".jsonl";
}

// Access that never starts, counting its stops.
class RefusedAccess final : public SecurityScopedResourceAccessing {
public:
    // Returns an access whose started flag is false but whose stop callback still counts, so a
    // test can see that each scan stops the access once even when it never started.
    SecurityScopedResourceAccess access(const std::filesystem::path& folder) const override {
        return {folder, false, [this] {
                    ++stops;
                }};
    }
    // Mutable because access is const and its callback increments this count.
    mutable int stops = 0;
};

class ImportEngineTest : public ::testing::Test {
protected:
    // The database file lives inside the temporary root, so each test starts with an empty store.
    ImportEngineTest() : database_(root_ / "data/tallybrook.sqlite") {}

    // Each call builds a fresh engine over the same database and home; the clock and
    // temporary-directory callbacks read the fixture when called, so advanceClock also affects
    // later scans.
    ImportEngine engine(std::shared_ptr<const SecurityScopedResourceAccessing> access = nullptr,
                        DistributionChannel channel = DistributionChannel::developerID) {
        ImportEngine::Dependencies dependencies;
        dependencies.distribution = [channel] {
            return channel;
        };
        dependencies.clock = [this] {
            return now_;
        };
        dependencies.temporaryDirectory = [this] {
            return runtime();
        };
        return ImportEngine(database_, home(), std::move(access), dependencies);
    }

    std::filesystem::path home() const { return root_ / "codex"; }
    std::filesystem::path runtime() const { return root_ / "runtime"; }
    // A parent rollout with one token count and the sub-agent fixture that
    // replays the parent's history.
    void writeParentAndSubAgent(const std::string& parent, const std::string& child) const {
        // The sub-agent file is copied from a fixture; the parent is written under the same naming
        // scheme, with one token count of 1100 tokens in all.
        std::filesystem::create_directories(active(child).parent_path());
        std::filesystem::copy_file(tb::test::fixturesDir() / "codex/subagent-replay.jsonl", active(child));
        lines::write(active(parent),
                     {lines::sessionMeta(R"({"id":")" + parent + R"(","cwd":"/home/ann/work/parent"})"),
                      lines::tokenCount("2025-11-03T09:59:00.000Z", lines::usage(1000, 200, 100, 10, 1100))});
    }

    // A live rollout sits under sessions, in year/month/day folders.
    std::filesystem::path active(const std::string& uuid) const {
        return home() / "sessions/2025/11/03" / rolloutName(uuid);
    }

    void advanceClock(int seconds) { now_ += std::chrono::seconds(seconds); }

    // No rollouts and no stored rows, for the next case of a table.
    void startAfresh() {
        // Removing the home drops every rollout, index and state database; the four tables are
        // cleared so the next case imports everything as new.
        std::filesystem::remove_all(home());
        database_.pool().write([](SQLite::Database& db) {
            db.exec("DELETE FROM usage_events");
            db.exec("DELETE FROM rate_limit_samples");
            db.exec("DELETE FROM import_state");
            db.exec("DELETE FROM sessions");
        });
    }

    // Copies a fixture folder of rollouts under sessions, keeping its tree.
    void copyFixture(const std::string& folder) {
        std::filesystem::create_directories(home() / "sessions");
        std::filesystem::copy(tb::test::fixturesDir() / "codex" / folder, home() / "sessions" / folder,
                              std::filesystem::copy_options::recursive);
    }

    template <class F> auto read(F&& f) { return database_.pool().read(std::forward<F>(f)); }

    std::int64_t count(const std::string& sql) {
        return read([&](SQLite::Database& db) { return scalar(db, sql); });
    }
    std::vector<std::string> texts(const std::string& sql) {
        return read([&](SQLite::Database& db) { return column(db, sql); });
    }

    // Replaces a file's bytes with garbage of the same size and puts its
    // modification time back: a scan that opened it would notice.
    static void scrambleKeepingAttributes(const std::filesystem::path& file) {
        // Size and times are read first so the garbage matches the size and the old times can be
        // restored.
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        {
            std::ofstream stream(file, std::ios::binary | std::ios::trunc);
            stream << std::string(static_cast<std::size_t>(before.st_size), 'x');
        }
        // utimensat takes the access time, then the modification time; restoring both leaves only
        // the bytes changed.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    test::TempDir root_;
    DatabaseManager database_;
    std::chrono::system_clock::time_point now_ =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600000)); // 2026-01-01
};

// Starts with a comma so it can go in tokenCount's rest: a primary bucket of 300 minutes and a
// secondary of 10080 minutes, at 25 and 10 percent used.
const std::string rateLimits =
    R"(,"rate_limits":{"primary":{"used_percent":25,"window_minutes":300,"resets_at":1762164000},)"
    R"("secondary":{"used_percent":10,"window_minutes":10080,"resets_at":1762700000},"plan_type":"plus"})";

TEST_F(ImportEngineTest, ImportsARolloutIntoItsRows) {
    lines::write(
        active(uuidA),
        {lines::sessionMeta(R"({"id":"s1","cwd":"/home/ann/work/app"})"),
         lines::eventMessage(R"({"type":"thread_settings_applied","service_tier":"default"})"),
         lines::eventMessage(R"({"type":"task_started","turn_id":"t1"})"),
         lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(100, 20, 10, 0, 110)),
         lines::tokenCount("2025-11-03T10:00:03+00:00", lines::usage(150, 20, 30, 5, 180), rateLimits)});
    // One file, one session, two token counts and two samples, with nothing broken or failed.
    ScanReport report = engine().performScan();
    EXPECT_EQ(report, (ScanReport{1, 1, 1, 2, 2, {}, false}));

    const auto session = read([](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT * FROM sessions");
        EXPECT_TRUE(query.executeStep());
        return SessionRecord::fetch(query);
    });
    EXPECT_EQ(session.projectName, "app");
    EXPECT_EQ(session.sourcePath, active(uuidA).string());
    // created_at and imported_at come from the fixture clock, not from the rollout's line times.
    EXPECT_EQ(session.createdAt, "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(session.importedAt, "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(session.latestPlanType, "plus");
    // Totals are cumulative, so the second event is the difference: 150-100 = 50 input and 180-110
    // = 70 total. Both events carry the turn id from task_started and the tier from
    // thread_settings_applied. The second line's +00:00 offset is stored in Z form.
    EXPECT_EQ(
        texts("SELECT timestamp || ' ' || input_tokens || ' ' || total_tokens || ' ' || "
              "codex_turn_id || ' ' || codex_service_tier_preference || ' ' || value_usd FROM usage_events "
              "ORDER BY id"),
        // Priced as written, from the legacy "gpt-5" row the unnamed model falls back to.
        (std::vector<std::string>{"2025-11-03T10:00:02.000Z 100 110 t1 default 0.0002025",
                                  "2025-11-03T10:00:03.000Z 50 70 t1 default 0.0002625"}));
    // Remaining is 100 minus used (75.0 and 90.0), and each window starts its length before
    // resets_at: 10:00 less 300 minutes is 05:00.
    EXPECT_EQ(texts("SELECT bucket || ' ' || window_start || ' ' || resets_at || ' ' || remaining_percent "
                    "FROM rate_limit_samples WHERE source_kind = 'jsonl' ORDER BY id"),
              (std::vector<std::string>{"primary 2025-11-03T05:00:00.000Z 2025-11-03T10:00:00.000Z 75.0",
                                        "secondary 2025-11-02T14:53:20.000Z 2025-11-09T14:53:20.000Z 90.0"}));
    // The rollout's session id, not the file's uuid, keys the import state.
    EXPECT_EQ(texts("SELECT session_id || ' ' || byte_offset || ' ' || last_imported_at FROM import_state"),
              (std::vector<std::string>{"s1 0 2026-01-01T00:00:00.000Z"}));
}

// A token count whose time cannot be read or whose counts are out of range
// is left out, and said so: in the report and in the importer's log, with
// its samples left out too and the lines around it kept.
TEST_F(ImportEngineTest, ATokenCountThatCannotBeUsedIsABrokenLine) {
    const std::string good = lines::usage(150, 20, 30, 5, 180);
    // Each case puts one bad token count between two good ones; only the bad line carries
    // rateLimits, so no sample may be stored.
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"hour 25", lines::tokenCount("2025-11-03T25:61:00.000Z", good, rateLimits)},
        {"February 30", lines::tokenCount("2026-02-30T10:00:00.000Z", good, rateLimits)},
        {"a word", lines::tokenCount("yesterday", good, rateLimits)},
        {"a space for the T", lines::tokenCount("2025-11-03 10:00:03.000Z", good, rateLimits)},
        {"year 0000", lines::tokenCount("0000-11-03T10:00:03.000Z", good, rateLimits)},
        {"year 10000", lines::tokenCount("10000-11-03T10:00:03.000Z", good, rateLimits)},
        {"a negative count",
         lines::tokenCount("2025-11-03T10:00:03.000Z", lines::usage(-1, 20, 30, 5, 180), rateLimits)},
        {"a count above 10^12",
         lines::tokenCount("2025-11-03T10:00:03.000Z", lines::usage(1'000'000'000'001, 20, 30, 5, 180),
                           rateLimits)},
    };
    std::mutex mutex;
    std::vector<std::string> logged;
    Log::setMirror([&](const std::string& category, SystemLogType, const std::string& line) {
        if (category == "importer" && line.find("broken lines") != std::string::npos) {
            const std::lock_guard lock(mutex);
            logged.push_back(line);
        }
    });
    for (const auto& [name, line] : broken) {
        SCOPED_TRACE(name);
        startAfresh();
        // Cleared for each case so the check below sees only this scan's summary line.
        logged.clear();
        lines::write(active(uuidA),
                     {lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})"),
                      lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(100, 20, 10, 0, 110)), line,
                      lines::tokenCount("2025-11-03T10:00:04.000Z", lines::usage(160, 20, 30, 5, 190))});
        const ScanReport report = engine().performScan();
        EXPECT_EQ(report.brokenLines, 1);
        EXPECT_EQ(report.importedEvents, 2);
        // The events are 110 and then 190-110 = 80, summing to 190, so the third line's increment
        // is measured from the first line's total, skipping the bad one.
        EXPECT_EQ(count("SELECT SUM(total_tokens) FROM usage_events"), 190);
        EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limit_samples"), 0);
        EXPECT_EQ(logged, (std::vector<std::string>{active(uuidA).string() + ": 1 broken lines left out"}));
    }
    Log::setMirror({});
}

TEST_F(ImportEngineTest, ReimportReplacesRowsAndKeepsCreation) {
    const auto file = active(uuidA);
    const std::vector<std::string> content = {
        lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})"),
        lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(10, 0, 1, 0, 11), rateLimits)};
    lines::write(file, content);
    engine().performScan();
    // A live sample for the same session, which the reimport must leave alone.
    database_.pool().write([](SQLite::Database& db) {
        db.exec("INSERT INTO rate_limit_samples (source_kind, source_session_id, bucket, sample_timestamp, "
                "resets_at, used_percent, remaining_percent) VALUES ('live', 's1', 'primary', "
                "'2025-11-03T10:00:00.000Z', '2025-11-03T15:00:00.000Z', 1, 99)");
    });
    advanceClock(60);
    auto changed = content;
    // An added line with no usage still changes the file, so the next scan reimports it.
    changed.push_back(R"({"type":"response_item","payload":{}})");
    lines::write(file, changed);
    // The reimport again counts one event and two samples: the old rows are replaced, not added
    // to.
    EXPECT_EQ(engine().performScan(), (ScanReport{1, 1, 1, 1, 2, {}, false}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_events"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limit_samples WHERE source_kind = 'jsonl'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limit_samples WHERE source_kind = 'live'"), 1);
    // created_at keeps the first import's time while imported_at moves 60 seconds on.
    EXPECT_EQ(texts("SELECT created_at || ' ' || imported_at FROM sessions"),
              (std::vector<std::string>{"2026-01-01T00:00:00.000Z 2026-01-01T00:01:00.000Z"}));
}

TEST_F(ImportEngineTest, TwoScansInARowOpenNoRollout) {
    lines::write(active(uuidA),
                 {lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})"),
                  lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(10, 0, 1, 0, 11))});
    lines::write(home() / "archived_sessions" / rolloutName(uuidB),
                 {lines::sessionMeta(R"({"id":"s2","cwd":"/w/lib"})"),
                  lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(5, 0, 1, 0, 6))});
    // One live and one archived rollout are both imported.
    EXPECT_EQ(engine().performScan().importedSessions, 2);
    // Same size and times but unreadable bytes: a second scan that reopened either file would
    // change the counts or report errors.
    scrambleKeepingAttributes(active(uuidA));
    scrambleKeepingAttributes(home() / "archived_sessions" / rolloutName(uuidB));
    std::vector<ScanProgressUpdate> updates;
    const auto report = engine().performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); });
    // Both files are scanned and none changed; progress gives a single update of zero of zero
    // files with no current file.
    EXPECT_EQ(report, (ScanReport{2, 0, 0, 0, 0, {}, false}));
    EXPECT_EQ(updates, (std::vector<ScanProgressUpdate>{{"codex", 0, 0, std::nullopt}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_events"), 2);
}

TEST_F(ImportEngineTest, MarksARolloutThatCannotSupplyProjectMetadata) {
    const auto file = active(uuidA);
    lines::write(file, {lines::sessionMeta(R"({"id":"s1","cwd":"   "})"),
                        lines::tokenCount("2025-11-03T10:00:02.000Z", lines::usage(10, 0, 1, 0, 11))});
    engine().performScan();
    // The session lacks a working folder, and the rollout's is blank.
    database_.pool().write([](SQLite::Database& db) { db.exec("UPDATE sessions SET cwd = NULL"); });
    advanceClock(5);
    // The session now lacks a folder, so the unchanged rollout is probed; the probe finds only a
    // blank folder and marks the rollout instead of counting it as changed.
    EXPECT_EQ(engine().performScan().changedFiles, 0);
    // byte_offset -1 is the mark, stamped with the clock five seconds on.
    EXPECT_EQ(texts("SELECT byte_offset || ' ' || last_imported_at FROM import_state"),
              (std::vector<std::string>{"-1 2026-01-01T00:00:05.000Z"}));
    scrambleKeepingAttributes(file);
    advanceClock(5);
    EXPECT_EQ(engine().performScan().changedFiles, 0) << "a marked rollout is not opened again";
    // last_imported_at keeps the earlier stamp, so the marked rollout was skipped outright.
    EXPECT_EQ(texts("SELECT last_imported_at FROM import_state"),
              (std::vector<std::string>{"2026-01-01T00:00:05.000Z"}));
}

TEST_F(ImportEngineTest, RereadsAnUnchangedRolloutThatCanCompleteItsProject) {
    const auto file = active(uuidA);
    // The probe answers from the first session meta with a usable folder.
    lines::write(file, {lines::sessionMeta(R"({"id":"s1","cwd":""})"),
                        lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})")});
    engine().performScan();
    // Clearing the project name leaves the session incomplete, and the unchanged rollout can
    // complete it.
    database_.pool().write([](SQLite::Database& db) { db.exec("UPDATE sessions SET project_name = NULL"); });
    // The blank first session meta is passed over, and the second one's folder gives the project
    // name app.
    EXPECT_EQ(engine().performScan().changedFiles, 1);
    EXPECT_EQ(texts("SELECT project_name FROM sessions"), (std::vector<std::string>{"app"}));
}

TEST_F(ImportEngineTest, TwoLiveRolloutsOfOneSessionDoNotAlternate) {
    // Two files that both carry one session id: each import used to delete
    // the other's import state, so both were "new" at every scan.
    copyFixture("shared-session-id");
    // Each file gets its own import_state row, so later scans find both unchanged.
    EXPECT_EQ(engine().performScan().changedFiles, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_state"), 2);
    for (int scan = 0; scan < 2; ++scan) {
        EXPECT_EQ(engine().performScan().changedFiles, 0) << "scan " << scan;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
    // Both files' token counts, the second an increment over the first's
    // total (11, then 21 in all), whichever file was written last.
    EXPECT_EQ(texts("SELECT total_tokens FROM usage_events ORDER BY timestamp"),
              (std::vector<std::string>{"11", "10"}));
}

// One session in two rollouts: an original of eight turns and a later copy
// (as resuming a session writes) holding every line of it and one more turn
// of 11,000 tokens. However the files come and go, the session holds the
// nine turns once each.
TEST_F(ImportEngineTest, ASessionInSeveralRolloutsHoldsEachTurnOnce) {
    const std::filesystem::path sessions = home() / "sessions/2025/11/03";
    const std::filesystem::path archived = home() / "archived_sessions/2025/11/03";
    const std::string originalName = "rollout-2025-11-03T10-00-00-" + std::string(uuidA) + ".jsonl";
    const std::string copyName = "rollout-2025-11-04T09-00-00-" + std::string(uuidB) + ".jsonl";
    std::vector<std::string> original = {lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})")};
    // Running total of tokens across turns, written as each line's total_token_usage.
    std::int64_t total = 0;
    auto addTurn = [&](std::vector<std::string>& log, int turn, std::int64_t tokens,
                       const std::string& rest) {
        total += tokens;
        // Turn n is stamped at hour 1n: turn 1 at 11:00, turn 8 at 18:00, turn 9 at 19:00.
        const std::string time = "2025-11-03T1" + std::to_string(turn) + ":00:00.000Z";
        log.push_back(lines::eventMessage(
            R"({"type":"task_started","turn_id":"t)" + std::to_string(turn) + R"("})", time));
        // total_token_usage holds the running total, with 100 output tokens per turn so far;
        // last_token_usage holds this turn alone, with 100 output tokens.
        log.push_back(lines::tokenCount(time,
                                        lines::usage(total - 100 * turn, 0, 100 * turn, 0, total) +
                                            R"(,"last_token_usage":)" +
                                            lines::usage(tokens - 100, 0, 100, 0, tokens),
                                        rest));
    };
    for (int turn = 1; turn <= 8; ++turn) {
        // Seven turns of 21654 and one of 21655 give 151578 + 21655 = 173233 tokens, the
        // eight-turn sum the check expects; only turn 8 carries rate limits.
        addTurn(original, turn, turn == 8 ? 21655 : 21654, turn == 8 ? rateLimits : "");
    }
    // The copy repeats the original's token counts, with the same line times
    // (a rollout copied beside it) or later ones (a resumed session), and
    // adds a turn.
    std::vector<std::string> copy;
    const auto makeCopy = [&](bool later) {
        copy = original;
        // total is restored so the second call, for the later copy, adds turn 9 onto 173233 again,
        // and both copies end at 184233.
        const std::int64_t saved = total;
        addTurn(copy, 9, 11000, "");
        total = saved;
        // Replacing each occurrence moves every line time one day on, keeping the hour.
        if (later) {
            for (std::string& line : copy) {
                for (std::size_t at = line.find("2025-11-03T1"); at != std::string::npos;
                     at = line.find("2025-11-03T1", at)) {
                    line.replace(at, 12, "2025-11-04T1");
                }
            }
        }
    };

    using Step = std::function<void()>;
    int touches = 0;
    const auto touch = [&](const std::filesystem::path& file) {
        // A later modification time with the same bytes, as `touch` gives.
        const timespec times[2] = {{0, UTIME_OMIT}, {1767225600 + 60 * ++touches, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    const Step writeOriginal = [&] {
        lines::write(sessions / originalName, original);
    };
    const Step writeArchivedOriginal = [&] {
        lines::write(archived / originalName, original);
    };
    const Step writeCopy = [&] {
        lines::write(sessions / copyName, copy);
    };
    const Step touchOriginal = [&] {
        touch(sessions / originalName);
    };
    const Step touchArchivedOriginal = [&] {
        touch(archived / originalName);
    };
    const Step touchCopy = [&] {
        touch(sessions / copyName);
    };
    const Step archiveOriginal = [&] {
        std::filesystem::create_directories(archived);
        std::filesystem::rename(sessions / originalName, archived / originalName);
    };
    const Step deleteOriginal = [&] {
        std::filesystem::remove(sessions / originalName);
    };
    const Step deleteCopy = [&] {
        std::filesystem::remove(sessions / copyName);
    };
    // Default-constructed, so it tests false in the loop below and marks where a scan runs.
    const Step scan; // an empty step: scan here and check the session

    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"original first", {writeOriginal, scan, writeCopy, scan, touchOriginal, scan, touchCopy, scan}},
        {"copy first", {writeCopy, scan, writeOriginal, scan, touchCopy, scan, touchOriginal, scan}},
        {"both in one scan", {writeOriginal, writeCopy, scan, touchOriginal, scan}},
        {"original already archived", {writeArchivedOriginal, writeCopy, scan, touchArchivedOriginal, scan}},
        {"original archived later", {writeOriginal, writeCopy, scan, archiveOriginal, scan, touchCopy, scan}},
        {"original deleted",
         {writeOriginal, writeCopy, scan, deleteOriginal, touchCopy, scan, touchCopy, scan}},
        // The copy alone held the last turn: deleting it keeps the turn, as
        // deleting a session's only rollout keeps the session.
        {"copy deleted", {writeOriginal, writeCopy, scan, deleteCopy, touchOriginal, scan}},
        {"copy deleted, original archived",
         {writeOriginal, writeCopy, scan, deleteCopy, archiveOriginal, scan, touchArchivedOriginal, scan}},
    };
    // Every case runs twice: first with the copy's lines at the original's times, then with them
    // one day later.
    for (const bool laterCopy : {false, true}) {
        makeCopy(laterCopy);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (laterCopy ? ", the copy at later times" : ""));
            startAfresh();
            // Until the copy is there, the session is the original's eight turns.
            // Each turn keeps the earliest time a log gave it, also once that
            // log is gone.
            bool copySeen = false;
            bool originalSeen = false;
            const auto check = [&](const std::string& when) {
                // The earliest event time is the original's turn 1, unless only the later copy has
                // been seen.
                EXPECT_EQ(texts("SELECT MIN(timestamp) FROM usage_events"),
                          (std::vector<std::string>{originalSeen || !laterCopy ? "2025-11-03T11:00:00.000Z"
                                                                               : "2025-11-04T11:00:00.000Z"}))
                    << when;
                EXPECT_EQ(count("SELECT COUNT(*) FROM usage_events"), copySeen ? 9 : 8) << when;
                // 173233 for the eight turns, and 184233 once turn 9's 11000 tokens are in.
                EXPECT_EQ(count("SELECT SUM(total_tokens) FROM usage_events"), copySeen ? 184233 : 173233)
                    << when;
                EXPECT_EQ(count("SELECT COUNT(*) FROM usage_events WHERE total_tokens = 11000 AND "
                                "codex_turn_id = 't9'"),
                          copySeen ? 1 : 0)
                    << when;
                // A rate-limit reading logged again later is another sample.
                EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limit_samples WHERE source_kind = 'jsonl'"),
                          laterCopy && copySeen && originalSeen ? 4 : 2)
                    << when;
                EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1) << when;
                // updated_at is the latest turn's time: turn 8's before the copy is seen,
                // otherwise turn 9's, one day later when the copy was shifted.
                EXPECT_EQ(texts("SELECT updated_at FROM sessions"),
                          (std::vector<std::string>{!copySeen   ? "2025-11-03T18:00:00.000Z"
                                                    : laterCopy ? "2025-11-04T19:00:00.000Z"
                                                                : "2025-11-03T19:00:00.000Z"}))
                    << when;
            };
            int scans = 0;
            for (const Step& step : c.steps) {
                // A real step changes files; the empty one advances the clock a minute, scans and
                // checks.
                if (step) {
                    step();
                    copySeen = copySeen || std::filesystem::exists(sessions / copyName);
                    originalSeen = originalSeen || std::filesystem::exists(sessions / originalName) ||
                                   std::filesystem::exists(archived / originalName);
                    continue;
                }
                advanceClock(60);
                const ScanReport report = engine().performScan();
                EXPECT_TRUE(report.errors.empty()) << report.errors.front();
                check("after scan " + std::to_string(++scans));
            }
            // After the steps, one more scan must find nothing to reimport, and the checks must
            // still hold.
            EXPECT_EQ(engine().performScan().changedFiles, 0);
            check("after a scan that finds nothing new");
        }
    }
}

TEST_F(ImportEngineTest, ARolloutMovedIntoTheArchiveTakesOverItsSession) {
    const auto before = active(uuidA);
    lines::write(before, {lines::sessionMeta(R"({"id":"s1","cwd":"/w/app"})")});
    engine().performScan();
    const auto after = home() / "archived_sessions" / rolloutName(uuidA);
    std::filesystem::create_directories(after.parent_path());
    std::filesystem::rename(before, after);
    // The moved file is read again and takes over the session.
    EXPECT_EQ(engine().performScan().changedFiles, 1);
    // The import state and the session both now point at the archived path, and only one
    // import_state row remains.
    EXPECT_EQ(texts("SELECT source_path FROM import_state"), (std::vector<std::string>{after.string()}));
    EXPECT_EQ(texts("SELECT source_path FROM sessions"), (std::vector<std::string>{after.string()}));
    EXPECT_EQ(engine().performScan().changedFiles, 0);
}

TEST_F(ImportEngineTest, EmptySessionIdsDoNotShareASession) {
    copyFixture("empty-session-id");
    EXPECT_EQ(engine().performScan().importedEvents, 2);
    // With empty session ids, each rollout's session is keyed by the uuid in its file name, so the
    // two do not merge.
    EXPECT_EQ(texts("SELECT session_id || ' ' || project_name FROM sessions ORDER BY session_id"),
              (std::vector<std::string>{std::string(uuidA) + " app", std::string(uuidB) + " lib"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_events"), 2);
    EXPECT_EQ(engine().performScan().changedFiles, 0);
}

TEST_F(ImportEngineTest, ReportsProgressAndPerFileErrors) {
    lines::write(active(uuidA), {lines::sessionMeta(R"({"id":"s1"})")});
    // A file whose name carries no uuid and whose only line is not a session meta, so no session
    // id can be found.
    lines::write(home() / "sessions/rollout-short.jsonl", {R"({"type":"response_item"})"});
    lines::write(active(uuidC), {lines::sessionMeta(R"({"id":"s3"})")});
    std::vector<ScanProgressUpdate> updates;
    std::vector<std::string> logged;
    std::mutex mutex;
    Log::setMirror([&](const std::string& category, SystemLogType, const std::string& line) {
        const std::lock_guard lock(mutex);
        if (category == "importer") {
            logged.push_back(line);
        }
    });
    const auto report = engine().performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); });
    Log::setMirror({});
    EXPECT_EQ(report.changedFiles, 3);
    EXPECT_EQ(report.importedSessions, 2);
    EXPECT_EQ(report.errors, (std::vector<std::string>{"no session id resolved: " +
                                                       (home() / "sessions/rollout-short.jsonl").string()}));
    // One update comes before each of the three files and one closes the scan: completedFiles
    // counts 0 to 3, the first three name their file and the last names none.
    ASSERT_EQ(updates.size(), 4u);
    // File order is not fixed, so the names are compared as a set.
    std::set<std::string> names;
    for (std::size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].provider, "codex");
        EXPECT_EQ(updates[i].completedFiles, static_cast<std::int64_t>(i));
        EXPECT_EQ(updates[i].totalFiles, 3);
        if (i < 3) {
            ASSERT_TRUE(updates[i].currentFile);
            names.insert(*updates[i].currentFile);
        }
    }
    EXPECT_FALSE(updates[3].currentFile);
    EXPECT_EQ(names, (std::set<std::string>{rolloutName(uuidA), "rollout-short.jsonl", rolloutName(uuidC)}));
    const std::lock_guard lock(mutex);
    // The summary line counts three files scanned and changed, two sessions, no events or samples
    // and one error; the error itself is logged too.
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "scan ok scanned=3 changed=3 sessions=2 events=0 samples=0 errors=1"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), report.errors[0]), logged.end());
}

// Parsed ahead or not, rollouts are written one transaction each in work-list
// order, and a file whose write fails leaves nothing behind.
TEST_F(ImportEngineTest, ManyRolloutsAreWrittenInOrderAndAFailedOneStoresNothing) {
    constexpr int files = 24;
    for (int i = 0; i < files; ++i) {
        char uuid[40];
        // Two-digit numbers 00 to 23 end each uuid, so file i's name ends in its number just
        // before .jsonl.
        std::snprintf(uuid, sizeof uuid, "0199aaaa-0000-7000-8000-0000000000%02d", i);
        // Each file holds a session si and one token count with rateLimits, giving one event and
        // two samples per file.
        lines::write(active(uuid), {lines::sessionMeta(R"({"id":"s)" + std::to_string(i) + R"("})"),
                                    lines::tokenCount("2025-11-03T10:00:02.000Z",
                                                      lines::usage(i + 1, 0, 1, 0, i + 2), rateLimits)});
    }
    // json() raises an error on the malformed text 'refused', so inserting s7's import_state row
    // fails while every other row indexes '0'.
    database_.pool().write([](SQLite::Database& db) {
        // An index whose expression fails for s7's row (the importers write
        // on a connection where triggers do not fire).
        db.exec("CREATE INDEX refuse_s7 ON import_state (json(CASE WHEN session_id = 's7' THEN 'refused' "
                "ELSE '0' END))");
    });
    std::vector<std::string> order;
    const auto report = engine().performScan([&](const ScanProgressUpdate& update) {
        if (update.currentFile) {
            order.push_back(*update.currentFile);
        }
    });
    EXPECT_EQ(report.changedFiles, files);
    // 23 of 24 files succeed: 23 sessions, 23 events and 2 × 23 = 46 samples.
    EXPECT_EQ(report.importedSessions, files - 1);
    EXPECT_EQ(report.importedEvents, files - 1);
    EXPECT_EQ(report.importedRateLimitSamples, 2 * (files - 1));
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("000000000007.jsonl: "), std::string::npos) << report.errors[0];
    for (const char* table :
         {"sessions WHERE session_id", "usage_events WHERE session_id",
          "rate_limit_samples WHERE source_session_id", "import_state WHERE session_id"}) {
        // s7's write left no row in any of the four tables, so its transaction was undone as a
        // whole.
        EXPECT_EQ(count("SELECT count(*) FROM " + std::string(table) + " = 's7'"), 0) << table;
    }
    // Event ids follow the order the files were processed in.
    std::vector<std::string> expected;
    for (const std::string& name : order) {
        // The name ends with two digits and .jsonl, so the two characters starting 8 from the end
        // are the number: ...07.jsonl gives 7.
        const auto number = std::stoi(name.substr(name.size() - 8, 2));
        if (number != 7) {
            expected.push_back("s" + std::to_string(number));
        }
    }
    // Event ids rise in the order the files were reported, skipping s7.
    EXPECT_EQ(texts("SELECT session_id FROM usage_events ORDER BY id"), expected);
}

TEST_F(ImportEngineTest, LogsOnlyTheFirstFiveErrors) {
    for (int i = 0; i < 6; ++i) {
        // Each file holds only {}, so each one gives a "no session id" error.
        lines::write(home() / "sessions" / ("rollout-bad-" + std::to_string(i) + ".jsonl"), {"{}"});
    }
    std::vector<std::string> logged;
    std::mutex mutex;
    Log::setMirror([&](const std::string& category, SystemLogType type, const std::string& line) {
        const std::lock_guard lock(mutex);
        if (category == "importer" && type == SystemLogType::error) {
            logged.push_back(line);
        }
    });
    const auto report = engine().performScan();
    Log::setMirror({});
    // All six errors are reported, but the log gets only five plain error lines and five
    // scan-error events.
    EXPECT_EQ(report.errors.size(), 6u);
    EXPECT_EQ(report.changedFiles, 6);
    EXPECT_EQ(report.importedSessions, 0);
    const std::lock_guard lock(mutex);
    const auto plain = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
        return line.rfind("no session id", 0) == 0;
    });
    const auto events = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("importer.scan.error") != std::string::npos;
    });
    EXPECT_EQ(plain, 5);
    EXPECT_EQ(events, 5);
}

TEST_F(ImportEngineTest, ScopesAndAMissingHome) {
    const auto refused = std::make_shared<RefusedAccess>();
    // A store build with a refused scope stops the scan, reports the scope error, sets the final
    // flag and imports nothing.
    const auto report = engine(refused, DistributionChannel::appStore).performScan();
    EXPECT_EQ(
        report,
        (ScanReport{0, 0, 0, 0, 0, {"codex history folder scope unavailable: " + home().string()}, true}));
    // The refused access is still stopped, once.
    EXPECT_EQ(refused->stops, 1);
    lines::write(active(uuidA), {lines::sessionMeta(R"({"id":"s1"})")});
    // The developer-ID build ignores the refusal, imports s1 and stops the access again.
    EXPECT_EQ(engine(refused, DistributionChannel::developerID).performScan().importedSessions, 1)
        << "outside the store build a refused scope is scanned as usual";
    EXPECT_EQ(refused->stops, 2);

    std::vector<ScanProgressUpdate> updates;
    // An engine without a home returns an empty report and sends no progress.
    ImportEngine homeless(database_, std::nullopt);
    EXPECT_EQ(homeless.performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); }),
              ScanReport::empty());
    EXPECT_TRUE(updates.empty());
}

TEST_F(ImportEngineTest, RebuildsTheSubAgentTree) {
    database_.pool().write([](SQLite::Database& db) {
        // Each record starts as its own root with the given parent; the rows are inserted
        // directly, not through the importer.
        auto add = [&](const std::string& id, std::optional<std::string> parent,
                       const std::string& provider = "codex") {
            SessionRecord record;
            record.sessionId = id;
            record.rootSessionId = id;
            record.parentSessionId = std::move(parent);
            record.createdAt = record.importedAt = "2026-01-01T00:00:00.000Z";
            record.provider = provider;
            record.insert(db);
        };
        add("A", std::nullopt);
        add("B", "A");
        add("C", "B");
        add("D", "X"); // orphan: X is no stored session
        add("E", "E"); // self-cycle
        add("F", "G"); // two-cycle
        add("G", "F");
        add("H", "K"); // a parent of another provider counts as unknown
        add("K", "L", "claude");
        add("chain-0", std::nullopt);
        // chain-i's parent is chain-(i-1), making a line of 70 sessions.
        for (int i = 1; i < 70; ++i) {
            add("chain-" + std::to_string(i), "chain-" + std::to_string(i - 1));
        }
        // As the writes of a scan that stopped before its rebuild leave them.
        db.exec("INSERT OR IGNORE INTO codex_session_tree_owed (owed) VALUES (1)");
    });
    // There are no rollouts at all, so the owed flag alone makes this scan rebuild the tree.
    engine().performScan();
    const auto roots =
        texts("SELECT session_id || ' ' || root_session_id || ' ' || contains_subagents FROM sessions "
              "WHERE session_id NOT LIKE 'chain-%' ORDER BY session_id");
    // Sessions with children get contains_subagents 1. An unknown parent (X, or K of another
    // provider) becomes the root. In a cycle, each session's root is the other member or itself,
    // and each counts as having sub-agents.
    EXPECT_EQ(roots, (std::vector<std::string>{"A A 1", "B A 1", "C A 0", "D X 0", "E E 1", "F G 1", "G F 1",
                                               "H K 0", "K K 0"}));
    // The walk stops after 64 parents: 69 - 64 = 5, so chain-69's root is chain-5.
    EXPECT_EQ(texts("SELECT root_session_id FROM sessions WHERE session_id = 'chain-69'"),
              (std::vector<std::string>{"chain-5"}))
        << "the walk stops at the 64th ancestor";
    // chain-3 is within reach of chain-0 and has a child, so it shows root chain-0 and 1.
    EXPECT_EQ(
        texts(
            "SELECT root_session_id || ' ' || contains_subagents FROM sessions WHERE session_id = 'chain-3'"),
        (std::vector<std::string>{"chain-0 1"}));
}

TEST_F(ImportEngineTest, ARescanThatFindsNothingNewWritesNoSessionRow) {
    const std::string child = "0199aaaa-0000-7000-8000-00000000c41d";
    const std::string parent = "0199aaaa-0000-7000-8000-0000000a4e47";
    writeParentAndSubAgent(parent, child);
    // An index title for the parent, so the title column is part of what must stay unchanged.
    std::ofstream(home() / "session_index.jsonl") << R"({"id":")" + parent + R"(","thread_name":"Parent"})"
                                                  << "\n";
    engine().performScan();
    const std::string tree =
        "SELECT session_id || ' ' || root_session_id || ' ' || contains_subagents || ' ' || "
        "title FROM sessions ORDER BY session_id";
    const auto before = texts(tree);
    database_.pool().write([](SQLite::Database& db) {
        db.exec("CREATE TABLE session_writes (n INTEGER)");
        // The trigger counts every update on sessions, including updates that change no value.
        db.exec("CREATE TRIGGER count_session_writes AFTER UPDATE ON sessions "
                "BEGIN INSERT INTO session_writes VALUES (1); END");
    });

    advanceClock(60);
    engine().performScan();
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_writes"), 0);
    EXPECT_EQ(texts(tree), before);

    // A tree left stale (say by a scan that failed before its rebuild,
    // which leaves the rebuild owed) is still put right, row by row.
    database_.pool().write([&](SQLite::Database& db) {
        db.exec("UPDATE sessions SET root_session_id = session_id, contains_subagents = 0");
        db.exec("INSERT OR IGNORE INTO codex_session_tree_owed (owed) VALUES (1)");
        db.exec("DELETE FROM session_writes");
    });
    engine().performScan();
    // Only the two stale rows are rewritten: the child's root and the parent's contains_subagents.
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_writes"), 2);
    EXPECT_EQ(texts(tree), before);
}

TEST_F(ImportEngineTest, LinksASubAgentRolloutToItsParent) {
    const std::string child = "0199aaaa-0000-7000-8000-00000000c41d";
    const std::string parent = "0199aaaa-0000-7000-8000-0000000a4e47";
    writeParentAndSubAgent(parent, child);
    EXPECT_EQ(engine().performScan().importedEvents, 2);
    // The child takes the parent as root and gets its nickname; the parent, its own root, is
    // marked as having sub-agents.
    EXPECT_EQ(texts("SELECT session_id || ' ' || root_session_id || ' ' || contains_subagents || ' ' || "
                    "COALESCE(agent_nickname, '-') FROM sessions ORDER BY session_id"),
              (std::vector<std::string>{child + " " + parent + " 0 scout", parent + " " + parent + " 1 -"}));
    // The child's rollout stores two samples of its own under its id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM rate_limit_samples WHERE source_session_id = '" + child + "'"), 2);
}

TEST_F(ImportEngineTest, TakesTitlesAndWorkingFoldersFromTheAgentsOwnFiles) {
    std::filesystem::create_directories(home());
    // s1's padded index title is trimmed, and old's title is replaced by new.
    std::ofstream(home() / "session_index.jsonl") << R"({"id":"s1","thread_name":"  Fix login  "})"
                                                     "\n"
                                                  << R"({"id":"old","thread_name":"new"})"
                                                     "\n";
    {
        SQLite::Database state((home() / "state_5.sqlite").string(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        state.exec("CREATE TABLE threads (id TEXT, cwd TEXT)");
        // s1's padded folder is trimmed to /w/from-state; old's /z/w differs from its stored /x/y.
        state.exec("INSERT INTO threads VALUES ('s1', ' /w/from-state '), ('old', '/z/w')");
    }
    // A stored session old, with no rollout of its own, that already holds a title and a folder.
    database_.pool().write([](SQLite::Database& db) {
        SessionRecord record;
        record.sessionId = "old";
        record.rootSessionId = "old";
        record.title = "old";
        record.cwd = "/x/y";
        record.createdAt = record.importedAt = "2025-01-01T00:00:00.000Z";
        record.insert(db);
    });
    lines::write(active(uuidA), {lines::sessionMeta(R"({"id":"s1"})")});
    engine().performScan();
    // old takes the index title and the last folder name of the state database's path as its
    // project, yet keeps its stored cwd; both rows carry this scan's imported_at.
    EXPECT_EQ(
        texts("SELECT session_id || '|' || title || '|' || project_name || '|' || cwd || '|' || imported_at "
              "FROM sessions ORDER BY session_id"),
        (std::vector<std::string>{"old|new|w|/x/y|2026-01-01T00:00:00.000Z",
                                  "s1|Fix login|from-state|/w/from-state|2026-01-01T00:00:00.000Z"}));
}

} // namespace
} // namespace tb
