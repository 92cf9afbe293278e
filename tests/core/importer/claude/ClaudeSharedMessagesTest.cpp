// Messages that several sessions' logs hold: a fork or a resumed session
// copies the messages it started from, with their ids and times. Each is
// counted once, under the session that made the request, whatever order
// the logs are found, touched, cut, deleted or read again in.

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeImportTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::assistantLine;
using test::Usage;

const std::string original = "5555-original";

// One session's figures as the sessions list and the export add them up.
struct Figures {
    std::int64_t events = 0;
    std::int64_t tokens = 0;
    std::string first;
    std::string last;

    bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "{" << f.events << " events, " << f.tokens << " tokens, " << f.first << " .. " << f.last
               << "}";
}

using AllFigures = std::map<std::string, Figures>;

AllFigures figuresOf(DatabaseManager& database) {
    return database.pool().read([](SQLite::Database& db) {
        AllFigures all;
        SQLite::Statement query(db, "SELECT session_id, count(*), sum(total_tokens), min(timestamp), "
                                    "max(timestamp) FROM usage_events GROUP BY session_id");
        while (query.executeStep()) {
            all[query.getColumn(0).getString()] = {
                query.getColumn(1).getInt64(), query.getColumn(2).getInt64(), query.getColumn(3).getString(),
                query.getColumn(4).getString()};
        }
        return all;
    });
}

// A line as a fork writes the messages it copied: marked with the session
// that made the request. Without a mark, as older agents wrote them.
std::string copied(const std::string& line, const std::optional<std::string>& origin) {
    if (!origin) {
        return line;
    }
    auto json = nlohmann::json::parse(line);
    json["requestSessionId"] = *origin;
    return json.dump() + "\n";
}

class ClaudeSharedMessagesTest : public test::ClaudeImportTest {
protected:
    // The original's log: a line without an id, two calls before the fork,
    // one after it.
    std::string originalLines(bool cut = false) {
        std::string lines = assistantLine(std::nullopt, "2025-03-04T10:00:00.000Z", {1, 1}, original) +
                            assistantLine("m1", "2025-03-04T10:01:00.000Z", {100, 10}, original) +
                            assistantLine("m2", "2025-03-04T10:02:00.000Z", {200, 20}, original);
        if (!cut) {
            lines += assistantLine("m3", "2025-03-04T11:00:00.000Z", {300, 30}, original);
        }
        return lines;
    }

    // The fork's log: copies of m1 and m2 under its own session id, with
    // their times, then its own call.
    std::string forkLines(const std::string& fork, const std::optional<std::string>& mark) {
        return copied(assistantLine("m1", "2025-03-04T10:01:00.000Z", {100, 10}, fork), mark) +
               copied(assistantLine("m2", "2025-03-04T10:02:00.000Z", {200, 20}, fork), mark) +
               assistantLine("f1", "2025-03-04T12:00:00.000Z", {7, 7}, fork);
    }

    // What a new database makes of the logs on disk now.
    AllFigures rebuilt() { return freshImport(figuresOf); }

    AllFigures figures() { return figuresOf(*database); }
};

// Every order of writing, touching, cutting, deleting and reading the two
// logs again, for a fork whose id sorts before the original's and after
// it, with the agent's mark and without it: the stored figures are what a
// rebuild from the same files gives, no message is stored under two
// sessions, and once a log is deleted its usage stays while the rest moves
// by exactly what changed on disk.
TEST_F(ClaudeSharedMessagesTest, EveryOrderGivesTheSameFiguresAsARebuild) {
    struct Step {
        Step(const char* name, std::function<void()> act, std::optional<std::int64_t> tokenChange = {})
            : name(name), act(std::move(act)), tokenChange(tokenChange) {}
        const char* name;
        std::function<void()> act;
        // Nothing: compare with a rebuild. Else (after a deletion) the change
        // of the stored tokens.
        std::optional<std::int64_t> tokenChange;
    };
    std::string fork;
    std::optional<std::string> mark;
    const auto originalPath = [&] {
        return "p/" + original + ".jsonl";
    };
    const auto forkPath = [&] {
        return "p/" + fork + ".jsonl";
    };
    const auto writeOriginal = [&](bool cut) {
        write(originalPath(), originalLines(cut));
    };
    const auto writeFork = [&] {
        write(forkPath(), forkLines(fork, mark));
    };
    const auto writeBoth = [&] {
        writeOriginal(false);
        writeFork();
    };
    const std::vector<std::vector<Step>> orders = {
        {{"both in one scan", writeBoth}},
        {{"fork first", writeFork},
         {"then the original",
          [&] {
              writeOriginal(false);
          }}},
        {{"original first",
          [&] {
              writeOriginal(false);
          }},
         {"then the fork", writeFork},
         {"fork touched",
          [&] {
              touch(projects / forkPath());
          }},
         {"original touched",
          [&] {
              touch(projects / originalPath());
          }}},
        {{"both", writeBoth},
         {"original cut after m2",
          [&] {
              writeOriginal(true);
          }},
         {"original whole again",
          [&] {
              writeOriginal(false);
          }}},
        {{"fork first", writeFork},
         {"original, already cut",
          [&] {
              writeOriginal(true);
          }},
         {"fork cut to its own call",
          [&] {
              write(forkPath(), assistantLine("f1", "2025-03-04T12:00:00.000Z", {7, 7}, fork));
          }}},
        {{"both", writeBoth},
         {"original deleted", [&] { fs::remove(projects / originalPath()); }, 0},
         {"fork grows",
          [&] {
              append(forkPath(), assistantLine("f2", "2025-03-04T13:00:00.000Z", {5, 5}, fork));
          },
          10}},
        {{"both", writeBoth},
         {"fork deleted", [&] { fs::remove(projects / forkPath()); }, 0},
         {"original cut", [&] { writeOriginal(true); }, -330}},
    };
    for (const bool marked : {true, false}) {
        for (const std::string id : {"0000-fork", "zzzz-fork"}) {
            for (const auto& order : orders) {
                // Each run in a home and a database of its own.
                fs::remove_all(projects);
                fs::create_directories(projects);
                database.reset();
                fs::remove_all(dir / "data");
                database = std::make_unique<DatabaseManager>(dir / "data" / "tallybrook.sqlite");
                fork = id;
                mark = marked ? std::optional<std::string>(original) : std::nullopt;
                std::string trace = std::string(marked ? "marked" : "unmarked") + ", " + fork + ":";
                for (const Step& step : order) {
                    trace += std::string(" ") + step.name + ";";
                    SCOPED_TRACE(trace);
                    const std::int64_t before =
                        integer("SELECT coalesce(sum(total_tokens), 0) FROM usage_events");
                    step.act();
                    const ScanReport report = scan();
                    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
                    EXPECT_EQ(integer("SELECT count(*) FROM (SELECT provider_message_id FROM usage_events "
                                      "WHERE provider_message_id IS NOT NULL GROUP BY provider_message_id "
                                      "HAVING count(DISTINCT session_id) > 1)"),
                              0);
                    if (step.tokenChange) {
                        EXPECT_EQ(integer("SELECT coalesce(sum(total_tokens), 0) FROM usage_events"),
                                  before + *step.tokenChange);
                    } else {
                        EXPECT_EQ(figures(), rebuilt());
                    }
                }
                if (marked && order.size() == 1) {
                    // The request's session owns the copies, the fork its own call.
                    SCOPED_TRACE(trace);
                    const AllFigures all = figures();
                    EXPECT_EQ(all.at(original).events, 4);
                    EXPECT_EQ(all.at(original).tokens, 2 + 110 + 220 + 330);
                    EXPECT_EQ(all.at(fork),
                              (Figures{1, 14, "2025-03-04T12:00:00.000Z", "2025-03-04T12:00:00.000Z"}));
                }
            }
        }
    }
}

// A cut original whose cut calls only the fork still holds keeps them,
// once; calls that no log holds any more go.
TEST_F(ClaudeSharedMessagesTest, ACutLogKeepsWhatAForkStillHolds) {
    const std::string fork = "0000-fork";
    write("p/" + original + ".jsonl", originalLines());
    write("p/" + fork + ".jsonl", forkLines(fork, original));
    scan();
    write("p/" + original + ".jsonl",
          assistantLine(std::nullopt, "2025-03-04T10:00:00.000Z", {1, 1}, original) +
              assistantLine("m1", "2025-03-04T10:01:00.000Z", {100, 10}, original));
    const ScanReport report = scan();
    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    const AllFigures all = figures();
    // m2 from the fork's copy; m3 is in no log any more.
    EXPECT_EQ(all.at(original).events, 3);
    EXPECT_EQ(all.at(original).tokens, 2 + 110 + 220);
    EXPECT_EQ(all.at(fork).tokens, 14);
}

// A message that grew past local midnight has a first-day row and a day
// row. A copy read under a zone where both snapshots fall on one day adds
// nothing: the rows add up to the largest snapshot in every zone.
TEST_F(ClaudeSharedMessagesTest, ACopyReadInAnotherZoneAddsNothingToAMessageSplitAtMidnight) {
    const std::string first = "2025-03-04T23:50:00.000Z";
    const std::string later = "2025-03-05T00:20:00.000Z";
    write("p/" + original + ".jsonl",
          assistantLine("m", first, {1000, 10}, original) + assistantLine("m", later, {1000, 710}, original));
    scan();
    const auto sum = [&] {
        return integer("SELECT sum(total_tokens) FROM usage_events");
    };
    ASSERT_EQ(sum(), 1710);
    ASSERT_EQ(integer("SELECT count(*) FROM usage_events"), 2);
    for (const char* zone : {"America/New_York", "Asia/Tokyo", "UTC"}) {
        SCOPED_TRACE(zone);
        const test::ScopedTimeZone moved(zone);
        const std::string fork = std::string("0000-fork-") + zone[0];
        write("p/" + fork + ".jsonl", copied(assistantLine("m", first, {1000, 10}, fork), original) +
                                          copied(assistantLine("m", later, {1000, 710}, fork), original));
        scan();
        EXPECT_EQ(sum(), 1710);
        EXPECT_EQ(rebuilt().at(original).tokens, 1710);
    }
}

} // namespace
} // namespace tb
