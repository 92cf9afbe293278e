// The slot rows and provider totals that the importers keep themselves,
// against a GROUP BY over the events after every path that writes events.

#include "core/importer/claude/ClaudeImportTestSupport.h"
#include "core/importer/codex/CodexRolloutLines.h"
#include "core/importer/codex/ImportEngine.h"
#include "core/pricing/PricingService.h"
#include "core/storage/UsageEventSlotsCheck.h"

#include <functional>
#include <gtest/gtest.h>

namespace tb {
namespace {

namespace lines = test::CodexRolloutLines;
using test::assistantLine;

// Two times 25 minutes apart on one day and one time on the next, so steps can grow a message on
// the same day or on a later one.
const std::string day1 = "2025-03-04T10:00:00.000Z";
const std::string day1Later = "2025-03-04T10:25:00.000Z";
const std::string day2 = "2025-03-05T09:00:00.000Z";
const std::string model = "claude-sonnet-4-6";
const std::string rollout =
    "sessions/2025/11/03/rollout-2025-11-03T10-00-00-0199aaaa-0000-7000-8000-00000000000a.jsonl";

// Adds Codex scanning and rollout writing to the Claude fixture, so both engines write into the
// one database.
class ImportSlotUpkeepTest : public test::ClaudeImportTest {
protected:
    void scanCodex() {
        // A fresh engine per scan. The failure message, which names the first error, is built only
        // when the check fails, so errors is non-empty at that point.
        const ScanReport report = ImportEngine(*database, dir / "home/.codex").performScan();
        EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    }
    void writeRollout(const std::vector<std::string>& content) {
        lines::write(dir / "home/.codex" / rollout, content);
        touch(dir / "home/.codex" / rollout);
    }
    // Total tokens are input plus output. For example, turn(t, 1000, 200, 50) records usage(1000,
    // 200, 50, 0, 1050).
    static std::string turn(const std::string& time, std::int64_t in, std::int64_t cached, std::int64_t out) {
        return lines::tokenCount(time, lines::usage(in, cached, out, 0, in + out));
    }
};

// The steps run in order, each on the state the one before left. After each step the slots must
// match the events, both before and after a full backfill.
TEST_F(ImportSlotUpkeepTest, TheSlotsFollowEveryWritePath) {
    const std::string codexStart = lines::sessionMeta(R"({"id":"c1","cwd":"/w/app"})");
    const std::string priority =
        lines::eventMessage(R"({"type":"thread_settings_applied","service_tier":"priority"})");
    const std::string context = R"({"timestamp":"2025-11-03T10:00:00.500Z","type":"turn_context",)"
                                R"("payload":{"model":"gpt-5.5","turn_id":"t1"}})";
    struct Step {
        const char* name;
        std::function<void()> write;
        // Defaults to true because every step except the last writes events.
        bool owesBackfill = true;
    };
    const Step steps[] = {
        {"a new Claude session",
         [&] {
             // The third line has no message id.
             write("p/s1.jsonl", assistantLine("m1", day1, {100, 10, 5, 7}, "s1", model) +
                                     assistantLine("m2", day1Later, {200, 20}, "s1", model) +
                                     assistantLine(std::nullopt, day1, {1, 1}, "s1", model));
             scan();
         }},
        {"a message read again, grown, and a new one",
         [&] {
             // m1 is read again with cached tokens raised from 10 to 50, and m3 uses another
             // model.
             append("p/s1.jsonl", assistantLine("m1", day1, {100, 50, 5, 7}, "s1", model) +
                                      assistantLine("m3", day1Later, {9, 9}, "s1", "claude-opus-4-6"));
             scan();
         }},
        {"a message grown on a later day",
         [&] {
             append("p/s1.jsonl", assistantLine("m2", day2, {200, 80}, "s1", model));
             scan();
         }},
        {"a resumed session repeating a message",
         [&] {
             // A second session repeats s1's m1 with 60 cached tokens.
             write("p/s2.jsonl", assistantLine("m1", day1, {100, 60, 5, 7}, "s2", model) +
                                     assistantLine("m4", day2, {3, 3}, "s2", model));
             scan();
         }},
        {"a log rewritten shorter: its session read again from the start",
         [&] {
             write("p/s1.jsonl", assistantLine("m1", day1, {100, 60, 5, 7}, "s1", model));
             scan();
         }},
        {"a message id stored before for another provider",
         [&] {
             write("p/s3.jsonl", assistantLine("y1", day1, {40, 4}, "s3", model));
             scan();
             // Stores a Codex row with message id x1 directly, then appends a Claude message with
             // the same id, which takes that row over.
             database->pool().write([](SQLite::Database& db) {
                 db.exec(
                     "INSERT INTO usage_events (session_id, timestamp, model_id, total_tokens, value_usd, "
                     "provider, provider_message_id) VALUES ('s3', '2025-03-04 10:00', 'gpt-5', 5, 0.5, "
                     "'codex', 'x1')");
             });
             append("p/s3.jsonl", assistantLine("x1", day1Later, {30, 3, 20}, "s3", model));
             scan();
         }},
        {"a Codex rollout",
         [&] {
             writeRollout({codexStart, priority, context, turn("2025-11-03T10:00:02.000Z", 1000, 200, 50),
                           turn("2025-11-03T10:14:03.000Z", 301000, 1200, 90)});
             scanCodex();
         }},
        {"the rollout read again after it grew",
         [&] {
             writeRollout({codexStart, priority, context, turn("2025-11-03T10:00:02.000Z", 1000, 200, 50),
                           turn("2025-11-03T10:14:03.000Z", 301000, 1200, 90),
                           turn("2025-11-03T10:31:00.000Z", 302000, 1300, 95)});
             scanCodex();
         }},
        {"the rollout read again shorter",
         [&] {
             // The rewrite drops the priority event and the later turns, so the rollout ends up
             // with a single turn.
             writeRollout({codexStart, context, turn("2025-11-03T10:00:02.000Z", 1000, 200, 50)});
             scanCodex();
         }},
        {"the value backfill after a price change",
         [&] {
             // Raises input prices and backfills without writing events, which is why this step
             // owes no backfill.
             database->pool().write([](SQLite::Database& db) {
                 db.exec("UPDATE pricing_catalog SET input_price_per_million = input_price_per_million * 3");
                 PricingService::backfillAllValues(db);
             });
         },
         false},
    };
    for (const Step& step : steps) {
        step.write();
        database->pool().write([&](SQLite::Database& db) {
            test::expectSlotsInStep(db, step.name);
            // A write of events owes the value backfill, as the triggers
            // mark it on every other connection.
            EXPECT_EQ(db.execAndGet("SELECT count(*) FROM value_backfill_owed").getInt64(), step.owesBackfill)
                << step.name;
            // Every event was priced as it was written, a row of another
            // provider that a Claude message took over by that provider's rule.
            EXPECT_EQ(PricingService::backfillAllValues(db), 0) << step.name;
            // The backfill changed nothing, yet the slots are checked again afterwards.
            test::expectSlotsInStep(db, std::string(step.name) + ", then the backfill");
            // No pause of slot upkeep may be left behind after a step.
            EXPECT_EQ(db.execAndGet("SELECT count(*) FROM usage_event_slots_paused").getInt64(), 0);
        });
    }
    EXPECT_GT(integer("SELECT count(*) FROM usage_events WHERE value_usd > 0"), 3);
    // After the rollout was read again shorter, only its one remaining turn is stored for session
    // c1.
    EXPECT_EQ(integer("SELECT count(*) FROM usage_events WHERE provider = 'codex' AND session_id = 'c1'"), 1);
}

} // namespace
} // namespace tb
