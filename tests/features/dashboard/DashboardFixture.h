/*
 * Writes a deterministic year of sessions and usage events for two providers into the state's
 * database, then adds a recent live session and quota samples. The second function only sets live
 * quota snapshots on a test harness. All rows from fillDashboardFixture are written inside one
 * pool write call. Every generated value comes from one fixed-seed generator that is advanced in a
 * fixed order, so the same `now` and local calendar always give the same rows.
 */
#pragma once

#include "app/AppEnvironment.h"
#include "app/AppTestSupport.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/models/RateLimitSnapshot.h"
#include "core/analytics/LocalCalendar.h"
#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/RateLimitSampleRecord.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"

#include <chrono>
#include <cstdint>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>

namespace tb::test {

// A year of usage for both tools and nine models, with quiet days, a few
// sessions a day, the last hours of Claude use (a billing block) and Codex
// quota samples, written into the state's own database. Deterministic.
inline void fillDashboardFixture(AppEnvironment& app, Instant now) {
    using namespace std::chrono_literals;
    // The first member of the pair from ensureServices is the database used below.
    auto database = app.ensureServices().first;
    const auto calendar = LocalCalendar::current();
    const Instant today = calendar.startOfDay(now);
    const char* codexModels[] = {"gpt-5", "gpt-5-codex", "gpt-5.1-codex-max", "o4-mini", "gpt-4.1"};
    const char* claudeModels[] = {"claude-sonnet-4-5-20250929", "claude-opus-4-1",
                                  "claude-haiku-4-5-20251001", "claude-3-7-sonnet"};
    // The generator is seeded with a fixed nonzero value, and each call mutates the seed. Adding,
    // removing or reordering any next() call below shifts every value after it.
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    database->pool().write([&](SQLite::Database& db) {
        // The loop walks 365 days, from 364 days back up to today, oldest first.
        for (int back = 364; back >= 0; --back) {
            const Instant day = *calendar.addingDays(today, -back);
            // Quiet weekends early in the year, busier lately.
            if (next() % 100 < static_cast<std::uint64_t>(back > 200 ? 45 : 12)) {
                continue;
            }
            for (const bool claude : {false, true}) {
                // Each provider is skipped on its own with a 20% chance. Session ids such as
                // "codex-17" are unique per provider and day.
                if (next() % 100 < 20) {
                    continue;
                }
                const std::string provider = claude ? "claude" : "codex";
                const std::string session = provider + "-" + std::to_string(back);
                SessionRecord record;
                record.sessionId = session;
                record.rootSessionId = session;
                record.provider = provider;
                record.title = "Fixture session " + std::to_string(back);
                record.startedAt = ISO8601::fractional.format(day + 9h);
                record.updatedAt = ISO8601::fractional.format(day + 18h);
                record.createdAt = record.startedAt.value();
                record.importedAt = record.startedAt.value();
                record.insert(db);
                // Each session gets between 3 and 8 events.
                const int events = 3 + static_cast<int>(next() % 6);
                for (int i = 0; i < events; ++i) {
                    UsageEventRecord event;
                    event.sessionId = session;
                    event.provider = provider;
                    const std::uint64_t pick = next() % 100;
                    if (claude) {
                        // The thresholds split picks 55/20/17/8 percent over the four models here,
                        // and 40/25/17/12/6 over the five models below.
                        event.modelId = claudeModels[pick < 55 ? 0 : pick < 75 ? 1 : pick < 92 ? 2 : 3];
                    } else {
                        event.modelId = codexModels[pick < 40   ? 0
                                                    : pick < 65 ? 1
                                                    : pick < 82 ? 2
                                                    : pick < 94 ? 3
                                                                : 4];
                    }
                    // Events fall between 9:00 and 17:59 of the day. Today's events are clamped to
                    // one minute before now, so none lie in the future.
                    const Instant at = day + 9h + std::chrono::minutes(static_cast<int>(next() % 540));
                    event.timestamp = ISO8601::fractional.format(back == 0 ? std::min(at, now - 1min) : at);
                    // The token scale rises by one every 60 days: 1 for days 364 to 305 back, up
                    // to 7 for days 4 to 0 back.
                    const std::int64_t scale = 1 + (364 - back) / 60;
                    event.inputTokens = static_cast<std::int64_t>(next() % 40'000) * scale;
                    event.outputTokens = static_cast<std::int64_t>(next() % 6'000) * scale;
                    event.cachedInputTokens = static_cast<std::int64_t>(next() % 80'000) * scale;
                    event.totalTokens = event.inputTokens + event.outputTokens + event.cachedInputTokens;
                    // Each token kind has its own per-token price. For example, 10000 input, 1000
                    // output and no cached tokens give 0.0125 + 0.01 = 0.0225 USD.
                    event.valueUsd = static_cast<double>(event.inputTokens) * 1.25e-6 +
                                     static_cast<double>(event.outputTokens) * 10e-6 +
                                     static_cast<double>(event.cachedInputTokens) * 0.125e-6;
                    event.insert(db);
                }
            }
        }
        // A Claude billing block running since two hours ago.
        SessionRecord live;
        live.sessionId = "claude-live";
        live.rootSessionId = "claude-live";
        live.provider = "claude";
        live.createdAt = ISO8601::fractional.format(now - 2h);
        live.importedAt = live.createdAt;
        live.insert(db);
        // Twelve events run at 10-minute steps from two hours ago to ten minutes ago. Every third
        // event, starting at the first, uses the other model. The block totals 276000 tokens and
        // 1.08 USD.
        for (int i = 0; i < 12; ++i) {
            UsageEventRecord event;
            event.sessionId = "claude-live";
            event.provider = "claude";
            event.modelId = i % 3 == 0 ? "claude-opus-4-1" : "claude-sonnet-4-5-20250929";
            event.timestamp = ISO8601::fractional.format(now - 2h + std::chrono::minutes(i * 10));
            event.inputTokens = 20'000;
            event.outputTokens = 3'000;
            event.totalTokens = 23'000;
            event.valueUsd = 0.09;
            event.insert(db);
        }
        // Codex quota samples of the last hours.
        for (int i = 0; i < 6; ++i) {
            // Samples are taken 150, 120, 90, 60, 30 and 0 minutes before now. Primary usage
            // climbs from 38 to 65.5 percent and secondary from 41 to 45.
            const Instant at = now - std::chrono::minutes(150 - i * 30);
            for (const bool weekly : {false, true}) {
                RateLimitSampleRecord sample;
                sample.sourceKind = "live";
                sample.bucket = weekly ? "secondary" : "primary";
                sample.sampleTimestamp = ISO8601::fractional.format(at);
                sample.planType = "plus";
                // Reset times are fixed offsets from now, so every sample of a bucket shares the
                // same reset.
                sample.resetsAt = ISO8601::fractional.format(weekly ? now + 70h : now + 3h + 20min);
                sample.usedPercent = weekly ? 41 + i * 0.8 : 38 + i * 5.5;
                sample.remainingPercent = 100 - sample.usedPercent;
                sample.insert(db);
            }
        }
    });
}

// Live quota as the pollers would hand it: Codex's five-hour window at 66 %
// and its weekly one at `weeklyPercent`, Claude's seven-day window at 27 %.
inline void storeLiveQuota(AppHarness& harness, double weeklyPercent) {
    using namespace std::chrono_literals;
    // All times come from the harness clock. This replaces both stored snapshots rather than
    // merging with them.
    RateLimitSnapshot live;
    live.capturedAt = harness.clock.now();
    live.primary = RateLimitSnapshot::Window{};
    live.primary->usedPercent = 66;
    live.primary->resetAt = harness.clock.now() + 3h + 20min;
    live.secondary = RateLimitSnapshot::Window{};
    live.secondary->usedPercent = weeklyPercent;
    live.secondary->resetAt = harness.clock.now() + 70h;
    harness.storedRateLimits = live;
    ClaudeUsageSnapshot usage;
    usage.capturedAt = harness.clock.now();
    usage.sevenDay = ClaudeUsageSnapshot::Window{27, harness.clock.now() + 100h};
    harness.storedClaudeUsage = usage;
}

} // namespace tb::test
