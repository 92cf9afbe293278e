/*
 * Checks ClaudeImportEngine, which scans roots of Claude project logs and stores their usage,
 * through the test::ClaudeImportTest fixture. Each test writes .jsonl logs built with
 * assistantLine, runs performScan, then checks the ScanReport, the progress updates, the stored
 * rows and each file's import_state row. The cases cover incremental reads from a stored byte
 * offset, and truncated or replaced logs read again from their start. They also cover resets of a
 * session's group of main and sub-agent logs, message ids counted once across resumed copies,
 * per-day delta rows, failures contained to one file, and the choice of roots for each
 * distribution channel. The recording object logs each root's start and stop, so the tests can
 * check that access is opened and closed.
 */
#include "core/importer/claude/ClaudeImportEngine.h"

#include "core/env/SettingsDomain.h"
#include "core/importer/claude/ClaudeImportTestSupport.h"
#include "core/importer/HistoryRootAuthorizationStore.h"
#include "core/log/SystemLog.h"
#include "core/storage/StorageTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::assistantLine;
using test::StoredRow;
using test::Usage;

// One timestamp is shared by most lines, so stored rows differ only by session, message id and
// tokens.
const std::string day1 = "2025-03-04T10:00:00.000Z";

class ClaudeImportEngineTest : public test::ClaudeImportTest {};

// With no logs there is one final update of 0 of 0 files with no current file. Both roots are
// started, and stopped in reverse order.
TEST_F(ClaudeImportEngineTest, NoLogsGiveOneEmptyProgressReport) {
    std::vector<ScanProgressUpdate> updates;
    const ScanReport report =
        makeEngine()->performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); });
    EXPECT_EQ(report, ScanReport::empty());
    EXPECT_EQ(updates, (std::vector<ScanProgressUpdate>{{"claude", 0, 0, std::nullopt}}));
    // Both roots were opened, and closed last first; the missing one too.
    EXPECT_EQ(*recording->log,
              (std::vector<std::string>{
                  "start " + projects.string(), "start " + (dir / "home/.config/claude/projects").string(),
                  "stop " + (dir / "home/.config/claude/projects").string(), "stop " + projects.string()}));
}

// The dot-prefixed log and the .txt file are not scanned, so two files count. The three lines all
// carry session s1, the sub-agent's line included, giving one session and three events. Each
// update names the file about to be read along with the count completed before it; a last update
// carries no name.
TEST_F(ClaudeImportEngineTest, ScanThenRescanWithoutChangesWritesNothing) {
    write("-home-dev-alpha/s1.jsonl",
          assistantLine("m1", day1, {10, 5}, "s1") + assistantLine(std::nullopt, day1, {1, 1}, "s1"));
    write("-home-dev-alpha/s1/subagents/agent-a.jsonl", assistantLine("a1", day1, {3, 3}, "s1"));
    write("-home-dev-alpha/.hidden.jsonl", assistantLine("h1", day1, {3, 3}, "h"));
    write("-home-dev-alpha/notes.txt", "not a log");

    std::vector<ScanProgressUpdate> updates;
    ScanReport report = makeEngine()->performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); });
    EXPECT_EQ(report.scannedFiles, 2);
    EXPECT_EQ(report.changedFiles, 2);
    EXPECT_EQ(report.importedSessions, 1);
    EXPECT_EQ(report.importedEvents, 3);
    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    EXPECT_EQ(updates, (std::vector<ScanProgressUpdate>{{"claude", 0, 2, "s1.jsonl"},
                                                        {"claude", 1, 2, "agent-a.jsonl"},
                                                        {"claude", 2, 2, std::nullopt}}));
    EXPECT_EQ(rows().size(), 3u);
    const auto ids = rowIds();
    // The stamp is kept to show that a rescan with nothing changed leaves import_state untouched.
    const auto stamp = state(projects / "-home-dev-alpha/s1.jsonl")->lastImportedAt;

    updates.clear();
    report = makeEngine()->performScan([&](const ScanProgressUpdate& u) { updates.push_back(u); });
    EXPECT_EQ(report.changedFiles, 0);
    EXPECT_EQ(report.importedEvents, 0);
    // The progress total counts changed files, not scanned ones, so a rescan with nothing changed
    // reports 0 of 0.
    EXPECT_EQ(updates, (std::vector<ScanProgressUpdate>{{"claude", 0, 0, std::nullopt}}));
    EXPECT_EQ(rowIds(), ids);
    EXPECT_EQ(state(projects / "-home-dev-alpha/s1.jsonl")->lastImportedAt, stamp);
}

TEST_F(ClaudeImportEngineTest, AFullDiskFailsEachFileWithItsPathAndReasonAndTheNextScanTakesThemWhole) {
    std::mutex mutex;
    std::vector<std::string> errorLines;
    // The mirror collects the importer's error lines. The lock serialises pushes into errorLines.
    Log::setMirror([&](const std::string& category, SystemLogType type, const std::string& line) {
        if (category == "importer" && type == SystemLogType::error) {
            const std::lock_guard lock(mutex);
            errorLines.push_back(line);
        }
    });
    std::vector<fs::path> paths;
    // 400 lines per log make each file's write need more pages than the cap allows.
    for (const std::string session : {"s1", "s2"}) {
        std::string content;
        for (int i = 0; i < 400; ++i) {
            content += assistantLine(session + "-m" + std::to_string(i), day1, {10, 5}, session);
        }
        paths.push_back(write("p/" + session + ".jsonl", content));
    }
    // Capping the database at its current page count makes any growth fail.
    test::capDatabasePages(database->pool(), test::pageCount(database->pool()));

    ScanReport report = scan();
    Log::setMirror({});
    ASSERT_EQ(report.errors.size(), 2u);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Each error is "path: reason", in path order, and the same line also appears in the error
        // log.
        EXPECT_EQ(report.errors[i], paths[i].string() + ": database or disk is full");
        EXPECT_NE(std::find(errorLines.begin(), errorLines.end(), report.errors[i]), errorLines.end())
            << report.errors[i];
    }
    // A failed file leaves no partial rows behind.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events"), 0);

    // A cap of 0 lets the next scan write. It then imports both files whole: 2 × 400 rows and 800
    // × 5 output tokens.
    test::capDatabasePages(database->pool(), 0);
    report = scan();
    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events"), 800);
    EXPECT_EQ(integer("SELECT SUM(output_tokens) FROM usage_events"), 800 * 5);
}

TEST_F(ClaudeImportEngineTest, AnAppendIsReadFromTheStoredOffset) {
    const std::string first =
        assistantLine(std::nullopt, day1, {1, 1}, "s1") + assistantLine("m1", day1, {10, 5}, "s1");
    const auto path = write("p/s1.jsonl", first);
    scan();
    // After a scan, the stored offset equals the bytes read, which here is the whole file.
    EXPECT_EQ(state(path)->byteOffset, static_cast<std::int64_t>(first.size()));

    // Only the appended line is read, so the id-less line, which has no id to deduplicate it, is
    // not stored twice.
    append("p/s1.jsonl", assistantLine("m2", day1, {7, 7}, "s1"));
    const ScanReport report = scan();
    EXPECT_EQ(report.changedFiles, 1);
    EXPECT_EQ(report.importedEvents, 1);
    // The line without an id was not read again, so it is stored once.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE provider_message_id IS NULL"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events"), 3);
    EXPECT_EQ(state(path)->byteOffset, static_cast<std::int64_t>(fs::file_size(path)));
}

// The fixture: a complete last line that has no line feed yet, with and
// without a message id; then the line feed and more lines arrive.
TEST_F(ClaudeImportEngineTest, AnUnterminatedLastLineIsCountedOnce) {
    // Each case writes a first line and then a last line without its feed. The feed and one more
    // line arrive after the first scan.
    struct Case {
        const char* name;
        std::optional<std::string> lastId;
    };
    for (const Case& c : {Case{"without id", std::nullopt}, Case{"with id", std::string("m-last")}}) {
        SCOPED_TRACE(c.name);
        const std::string session = std::string("tail-") + (c.lastId ? "id" : "noid");
        std::string last = assistantLine(c.lastId, day1, {7, 3}, session);
        // Removing the last character drops the line feed, so the file ends inside a complete
        // line.
        last.pop_back();
        write("p/" + session + ".jsonl", assistantLine(session + "-first", day1, {5, 5}, session) + last);
        scan();
        append("p/" + session + ".jsonl", "\n" + assistantLine(session + "-next", day1, {2, 2}, session));
        scan();
        // Three rows with input 5 + 7 + 2 = 14 show the unterminated line was stored exactly once,
        // across both scans.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE session_id = '" + session + "'"), 3);
        EXPECT_EQ(integer("SELECT SUM(input_tokens) FROM usage_events WHERE session_id = '" + session + "'"),
                  14);
    }
}

// A log that shrinks invalidates its whole session group. The main log and the sub-agent log are
// both read again, so two files change.
TEST_F(ClaudeImportEngineTest, ATruncatedLogReadsItsWholeGroupAgainResettingOnce) {
    const auto main = write("p/s1.jsonl", assistantLine("m1", day1, {10, 5}, "s1") +
                                              assistantLine("m2", day1, {9, 9}, "s1"));
    const auto agent = write("p/s1/subagents/agent-a.jsonl", assistantLine(std::nullopt, day1, {1, 1}, "s1") +
                                                                 assistantLine("a1", day1, {3, 3}, "s1"));
    scan();
    ASSERT_EQ(rows().size(), 4u);

    write("p/s1.jsonl", assistantLine("m1", day1, {10, 6}, "s1"));
    const ScanReport report = scan();
    EXPECT_EQ(report.changedFiles, 2);
    // m2 is gone with the old content; the sub-agent's rows are read again
    // after the delete, its line without an id only once.
    EXPECT_EQ(rows(),
              (std::vector<StoredRow>{
                  {"s1", std::nullopt, 1, 1, day1}, {"s1", "a1", 3, 3, day1}, {"s1", "m1", 10, 6, day1}}));
    // Both offsets end at their file's size after the group is read again.
    EXPECT_EQ(state(main)->byteOffset, static_cast<std::int64_t>(fs::file_size(main)));
    EXPECT_EQ(state(agent)->byteOffset, static_cast<std::int64_t>(fs::file_size(agent)));
}

// The fixture: a log read once, then a different, larger log under its name,
// which an offset-only check takes for growth.
TEST_F(ClaudeImportEngineTest, ALogReplacedUnderItsNameIsReadFromItsStart) {
    // Both ways of replacing the log leave a larger file under the same name.
    struct Case {
        const char* name;
        bool renamedOver; // else truncated to nothing and written again in place
    };
    for (const Case& c : {Case{"renamed over", true}, Case{"truncated and rewritten", false}}) {
        SCOPED_TRACE(c.name);
        const std::string session = c.renamedOver ? "renamed" : "rewritten";
        const auto log =
            write("p/" + session + ".jsonl", assistantLine(session + "old", day1, {10, 5}, session));
        scan();
        const std::string replacement = assistantLine(session + "new-1", day1, {1, 1}, session) +
                                        assistantLine(session + "new-2", day1, {2, 2}, session) +
                                        assistantLine(session + "new-3", day1, {3, 3}, session);
        // The log is either renamed over by a staged file or rewritten in place.
        if (c.renamedOver) {
            const auto staged = projects / "p" / (session + ".staged");
            test::writeFile(staged, replacement);
            fs::rename(staged, log);
            touch(log);
        } else {
            write("p/" + session + ".jsonl", replacement);
        }
        const ScanReport replaced = scan();
        EXPECT_TRUE(replaced.errors.empty()) << replaced.errors.at(0);
        // Only the three new lines remain, with input 1 + 2 + 3 = 6, and the old message's row is
        // gone.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE session_id = '" + session + "'"), 3);
        EXPECT_EQ(integer("SELECT SUM(input_tokens) FROM usage_events WHERE session_id = '" + session + "'"),
                  6);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE provider_message_id = '" + session +
                          "old' AND session_id = '" + session + "'"),
                  0);
        // The offset restarts from the replacement, not from the old file's length.
        EXPECT_EQ(state(log)->byteOffset, static_cast<std::int64_t>(replacement.size()));

        // The same file growing is still read from where it stopped.
        append("p/" + session + ".jsonl", assistantLine(session + "new-4", day1, {4, 4}, session));
        const ScanReport grown = scan();
        // The later append adds one event, bringing the input total to 6 + 4 = 10.
        EXPECT_EQ(grown.importedEvents, 1);
        EXPECT_EQ(integer("SELECT SUM(input_tokens) FROM usage_events WHERE session_id = '" + session + "'"),
                  10);
    }
}

// A resumed session's log begins with lines of the session it resumed and
// goes on under its own id. Read in two parts, then replaced by a copy of
// itself (`cp f f.new && mv f.new f`): its usage is stored once, under one
// session, also the line without a message id.
TEST_F(ClaudeImportEngineTest, AResumedLogReadInPartsAndReplacedCountsItsLinesOnce) {
    const std::string log = "p/resumed.jsonl";
    // The log's first line carries first-id. The lines appended later carry second-id.
    write(log, assistantLine("m1", day1, {10, 5}, "first-id"));
    scan();
    append(log, assistantLine(std::nullopt, day1, {1, 1}, "second-id") +
                    assistantLine("m2", day1, {20, 5}, "second-id"));
    scan();
    const auto staged = projects / "p/resumed.jsonl.new";
    fs::copy_file(projects / log, staged);
    fs::rename(staged, projects / log);
    touch(projects / log);
    const ScanReport report = scan();
    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    // Every row, the id-less one included, is stored under first-id, and each line once, although
    // the copy is read again from its start.
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"first-id", std::nullopt, 1, 1, day1},
                                              {"first-id", "m1", 10, 5, day1},
                                              {"first-id", "m2", 20, 5, day1}}));
}

// A new sub-agent log of a session already stored is only added. Existing rows keep their ids.
TEST_F(ClaudeImportEngineTest, ANewSubagentLogOfAKnownSessionIsReadWithoutReset) {
    write("p/s1.jsonl",
          assistantLine(std::nullopt, day1, {1, 1}, "s1") + assistantLine("m1", day1, {10, 5}, "s1"));
    scan();
    const auto before = rowIds();

    write("p/s1/subagents/agent-b.jsonl", assistantLine("b1", day1, {4, 4}, "s1"));
    const ScanReport report = scan();
    EXPECT_EQ(report.changedFiles, 1);
    EXPECT_EQ(report.importedEvents, 1);
    auto after = rowIds();
    ASSERT_EQ(after.size(), 3u);
    // The new row is dropped from the list before the comparison, and the rest must equal the
    // earlier ids.
    after.pop_back();
    EXPECT_EQ(after, before); // nothing deleted and written again
}

// The same message id m carries a growing output count: 10 before midnight, then 60 and 90 after
// it.
TEST_F(ClaudeImportEngineTest, GrowthPastMidnightAcrossScans) {
    write("p/s1.jsonl", assistantLine("m", "2025-03-04T23:50:00.000Z", {100, 10}, "s1"));
    scan();
    append("p/s1.jsonl", assistantLine("m", "2025-03-05T00:20:00.000Z", {100, 60}, "s1"));
    scan();
    const StoredRow firstDay{"s1", "m", 100, 10, "2025-03-04T23:50:00.000Z"};
    // The first day keeps its output of 10. A delta row under a derived id holds input 0 and
    // output 60 − 10 = 50, with the later timestamp.
    EXPECT_EQ(rows(),
              (std::vector<StoredRow>{
                  firstDay, {"s1", "m#tallybrook-day-delta:2025-03-05", 0, 50, "2025-03-05T00:20:00.000Z"}}));
    append("p/s1.jsonl", assistantLine("m", "2025-03-05T00:40:00.000Z", {100, 90}, "s1"));
    scan();
    // The third line replaces that delta with 90 − 10 = 80 and its own timestamp.
    EXPECT_EQ(rows(),
              (std::vector<StoredRow>{
                  firstDay, {"s1", "m#tallybrook-day-delta:2025-03-05", 0, 80, "2025-03-05T00:40:00.000Z"}}));

    // Read whole, the same log gives the same rows.
    write("q/s2.jsonl", assistantLine("n", "2025-03-04T23:50:00.000Z", {100, 10}, "s2") +
                            assistantLine("n", "2025-03-05T00:20:00.000Z", {100, 60}, "s2") +
                            assistantLine("n", "2025-03-05T00:40:00.000Z", {100, 90}, "s2"));
    scan();
    // Read whole, the log gives the same total: 10 + 80 = 90.
    EXPECT_EQ(integer("SELECT SUM(output_tokens) FROM usage_events WHERE session_id = 's2'"), 90);
}

// A resumed log whose lines carry the parent's session id: its reset must
// not wipe what the parent's logs wrote.
class ResumedUnderParentIdTest : public test::ClaudeImportTest {
protected:
    // The parent has a main log, with one id-less line and one line with an id, plus a sub-agent
    // log. The resumed log carries the parent's session id and is added either in the first scan
    // or in a later one.
    void check(bool resumedInFirstScan) {
        const std::string parent = "aaaa-parent";
        const auto expected = std::vector<StoredRow>{{parent, std::nullopt, 1, 1, day1},
                                                     {parent, "a1", 3, 3, day1},
                                                     {parent, "p1", 10, 5, day1},
                                                     {parent, "r1", 8, 8, day1}};
        const std::string resumed = assistantLine("r1", day1, {8, 8}, parent);
        write("p/" + parent + ".jsonl",
              assistantLine(std::nullopt, day1, {1, 1}, parent) + assistantLine("p1", day1, {10, 5}, parent));
        write("p/" + parent + "/subagents/agent-a.jsonl", assistantLine("a1", day1, {3, 3}, parent));
        if (resumedInFirstScan) {
            write("p/bbbb-resumed.jsonl", resumed);
        }
        scan();
        if (!resumedInFirstScan) {
            write("p/bbbb-resumed.jsonl", resumed);
            // Its reset deleted the session's rows, so the parent's logs were read again.
            EXPECT_EQ(scan().changedFiles, 3);
        }
        EXPECT_EQ(rows(), expected);

        // Shrinking the resumed log later resets its group (now the parent's) once.
        write("p/bbbb-resumed.jsonl", assistantLine("r1", day1, {8, 8}, parent, "m"));
        EXPECT_EQ(scan().changedFiles, 3);
        EXPECT_EQ(rows(), expected);
    }
};

TEST_F(ResumedUnderParentIdTest, InAFirstScan) {
    check(true);
}
TEST_F(ResumedUnderParentIdTest, InALaterScan) {
    check(false);
}

// A resumed session copies earlier messages, same message id, into a new log
// under a new session id: each API call still counts once, whichever log is
// read first, and growth seen only in the copy reaches the stored row.
TEST_F(ClaudeImportEngineTest, AResumedSessionsCopiesCountOnce) {
    // One resumed name sorts before its "mmmm-original-" log and one after it, so both read orders
    // are covered.
    for (const std::string resumed : {"0000-resumed", "zzzz-resumed"}) {
        SCOPED_TRACE(resumed);
        const std::string m = "msg-" + resumed;
        write("p/mmmm-original-" + resumed + ".jsonl",
              assistantLine(m, day1, {100, 10}, "original-" + resumed));
        write("p/" + resumed + ".jsonl", assistantLine(m, day1, {100, 10}, resumed) +
                                             assistantLine("own-" + resumed, day1, {1, 1}, resumed));
        scan();
        // The message copied into both logs is stored once.
        EXPECT_EQ(integer("SELECT COUNT(*) FROM usage_events WHERE provider_message_id = '" + m + "'"), 1);
        append("p/" + resumed + ".jsonl", assistantLine(m, day1, {100, 30}, resumed));
        scan();
        // The copy's later line raises the message's total from 110 to 100 + 30 = 130.
        EXPECT_EQ(
            integer("SELECT SUM(total_tokens) FROM usage_events WHERE provider_message_id = '" + m + "'"),
            130);
    }
}

TEST_F(ClaudeImportEngineTest, AFileThatVanishesAfterListingIsReportedAndInvalidated) {
    const auto gone = write("p/s1.jsonl", assistantLine("m1", day1, {1, 1}, "s1"));
    write("p/s2.jsonl", assistantLine("m2", day1, {2, 2}, "s2"));
    // The first file is removed after listing, before any file is read.
    const ScanReport report = makeEngine()->performScan([&](const ScanProgressUpdate& update) {
        if (update.completedFiles == 0) {
            fs::remove(gone);
        }
    });
    ASSERT_EQ(report.errors.size(), 1u);
    // The error begins with the removed file's path. The other log is still imported.
    EXPECT_EQ(report.errors[0].rfind(gone.string() + ": ", 0), 0u) << report.errors[0];
    EXPECT_EQ(report.importedSessions, 1);
    const auto invalidated = state(gone);
    ASSERT_TRUE(invalidated);
    EXPECT_EQ(invalidated->sessionId, "s1");
    // The removed file's row keeps its session, with size and mtime set to -1 and its offset to 0,
    // so it counts as invalidated and the next scan reads it again.
    EXPECT_EQ(invalidated->fileSize, -1);
    EXPECT_EQ(invalidated->fileMtimeMs, -1);
    EXPECT_EQ(invalidated->byteOffset, 0);
}

TEST_F(ClaudeImportEngineTest, AFailedFirstFileLeavesTheResetToTheNextFileOfTheGroup) {
    write("p/s1.jsonl", assistantLine("m1", day1, {1, 1}, "s1"));
    write("p/s1/subagents/agent-a.jsonl", assistantLine(std::nullopt, day1, {2, 2}, "s1"));
    scan();
    // The group is reset by an invalidated row; its first file then fails.
    database->pool().write([&](SQLite::Database& db) {
        // Every row is invalidated, which forces a reset of the s1 group on the next scan.
        db.exec("UPDATE import_state SET file_size = -1, file_mtime_ms = -1, byte_offset = 0");
    });
    const auto first = projects / "p/s1.jsonl";
    const ScanReport report = makeEngine()->performScan([&](const ScanProgressUpdate& update) {
        if (update.completedFiles == 0) {
            fs::remove(first);
        }
    });
    EXPECT_EQ(report.errors.size(), 1u) << report.errors.front();
    // The sub-agent log reset the session: its line without an id is stored once.
    EXPECT_EQ(rows(), (std::vector<StoredRow>{{"s1", std::nullopt, 2, 2, day1}}));
}

// Parsed ahead or not, logs are written one transaction each in path order,
// and a log whose write fails leaves no session and no usage behind.
TEST_F(ClaudeImportEngineTest, ManyLogsAreWrittenInPathOrderAndAFailedOneStoresNothing) {
    // 24 logs are written, one session each; s7's write is made to fail.
    constexpr int count = 24;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        const std::string id = "s" + std::to_string(i);
        write("p/" + id + ".jsonl", assistantLine("m" + std::to_string(i), day1, {i + 1, 1}, id));
        if (i != 7) {
            expected.push_back(id);
        }
    }
    // Path order: "s1.jsonl" < "s10.jsonl" < … < "s2.jsonl".
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return a + ".jsonl" < b + ".jsonl"; });
    database->pool().write([](SQLite::Database& db) {
        // An index whose expression fails for s7's row, but for the row that
        // invalidates it (the importers write on a connection where triggers
        // do not fire).
        db.exec("CREATE INDEX refuse_s7 ON import_state (json(CASE WHEN session_id = 's7' AND file_size >= 0 "
                "THEN 'refused' ELSE '0' END))");
    });
    const ScanReport report = scan();
    EXPECT_EQ(report.changedFiles, count);
    // Every log counts as changed, but s7 adds no session and no event.
    EXPECT_EQ(report.importedSessions, count - 1);
    EXPECT_EQ(report.importedEvents, count - 1);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].rfind((projects / "p/s7.jsonl").string() + ": ", 0), 0u) << report.errors[0];
    EXPECT_EQ(integer("SELECT count(*) FROM sessions WHERE session_id = 's7'"), 0);
    EXPECT_EQ(integer("SELECT count(*) FROM usage_events WHERE session_id = 's7'"), 0);
    // Its reset plan invalidated the row, so the next scan reads it again.
    const auto failed = state(projects / "p/s7.jsonl");
    ASSERT_TRUE(failed);
    // A size of -1 marks the row as invalidated, which is why it is read again next time.
    EXPECT_EQ(failed->fileSize, -1);
    // Row ids give the write order.
    EXPECT_EQ(database->pool().read([](SQLite::Database& db) {
        std::vector<std::string> sessions;
        // Ordering by row id gives the order in which the logs were written.
        SQLite::Statement query(db, "SELECT session_id FROM usage_events ORDER BY id");
        while (query.executeStep()) {
            sessions.push_back(query.getColumn(0).getString());
        }
        return sessions;
    }),
              expected);
}

TEST_F(ClaudeImportEngineTest, ScopeMessagesOnlyInTheStoreChannel) {
    const auto config = dir / "home/.config/claude/projects";
    recording->refused = {config};
    // In the store channel, a refused root makes the scan report that it had no access to that
    // folder.
    ScanReport report = makeEngine(recording, DistributionChannel::appStore)->performScan();
    EXPECT_TRUE(report.scopeUnavailable);
    EXPECT_EQ(report.errors,
              (std::vector<std::string>{"claude history folder scope unavailable: " + config.string()}));

    // The same refused root produces no error in the developerID channel.
    report = makeEngine(recording, DistributionChannel::developerID)->performScan();
    EXPECT_FALSE(report.scopeUnavailable);
    EXPECT_TRUE(report.errors.empty());
}

TEST_F(ClaudeImportEngineTest, AnUnreadableImportStateFailsTheScanAndClosesEveryAccess) {
    // With import_state renamed, reading it throws.
    database->pool().write([](SQLite::Database& db) { db.exec("ALTER TABLE import_state RENAME TO gone"); });
    EXPECT_ANY_THROW(makeEngine()->performScan());
    // Even when the scan throws, both roots are stopped, the last one started first.
    ASSERT_EQ(recording->log->size(), 4u);
    EXPECT_EQ(recording->log->at(2), "stop " + (dir / "home/.config/claude/projects").string());
    EXPECT_EQ(recording->log->at(3), "stop " + projects.string());
}

TEST_F(ClaudeImportEngineTest, TheSameFolderTwiceIsListedTwiceButReadOnce) {
    write("p/s1.jsonl", assistantLine("m1", day1, {1, 1}, "s1"));
    // Listing the same root twice counts its log twice but reads it only once.
    ClaudeImportEngine engine(*database, {projects, projects}, recording,
                              [] { return DistributionChannel::developerID; });
    const ScanReport report = engine.performScan();
    EXPECT_EQ(report.scannedFiles, 2);
    EXPECT_EQ(report.changedFiles, 1);
}

TEST(ClaudeImportEngineRootsTest, DefaultRoots) {
    test::TempDir dir;
    const auto defaults = SettingsDomain::atPath(dir / "defaults.json");
    const HistoryRootAuthorizationStore store(defaults);
    fs::create_directories(dir / "granted/projects");
    defaults->set(HistoryRootAuthorizationStore::bookmarkKey(HistoryRootKind::claudeConfigProjects),
                  *HistoryRootAuthorizationStore::bookmarkData(dir / "granted/projects"));
    const Environment environment{{"HOME", (dir / "user").string()}};
    const Environment qa{{"HOME", (dir / "user").string()},
                         {"TALLYBROOK_QA_MODE", "1"},
                         {"TALLYBROOK_QA_HOME", (dir / "qa").string()}};

    // The developerID channel uses .claude/projects and .config/claude/projects under HOME.
    EXPECT_EQ(ClaudeImportEngine::defaultRoots(DistributionChannel::developerID, store, environment, {}),
              (std::vector<fs::path>{dir / "user/.claude/projects", dir / "user/.config/claude/projects"}));
    // The store channel uses only the folder whose bookmark was granted.
    EXPECT_EQ(ClaudeImportEngine::defaultRoots(DistributionChannel::appStore, store, environment, {}),
              (std::vector<fs::path>{dir / "granted/projects"}));
    // A QA run of the store build reads what was granted, as any run of it does.
    EXPECT_EQ(ClaudeImportEngine::defaultRoots(DistributionChannel::appStore, store, qa, {}),
              (std::vector<fs::path>{dir / "granted/projects"}));
    // In QA mode, the developerID channel takes both folders from TALLYBROOK_QA_HOME instead of
    // HOME.
    EXPECT_EQ(ClaudeImportEngine::defaultRoots(DistributionChannel::developerID, store, qa, {}),
              (std::vector<fs::path>{dir / "qa/.claude/projects", dir / "qa/.config/claude/projects"}));
}

} // namespace
} // namespace tb
