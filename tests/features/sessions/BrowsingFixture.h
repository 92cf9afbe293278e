/*
 * Fills the database at a given path with a fixed set of sessions and usage events for view tests.
 * Every row goes in through one write callback on the database's pool. Two local helpers turn
 * short argument lists into SessionRecord and UsageEventRecord rows. They derive the remaining
 * fields, such as root ids, working folders and token splits, so the rows stay consistent for each
 * provider.
 */
#pragma once

#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tb::test {

// A small database for the History and Sessions views: three days, a Codex
// session with two sub-agents, a Claude session across two days and a legacy
// Codex session whose model was inferred.
inline void writeBrowsingFixture(const std::filesystem::path& databasePath) {
    DatabaseManager database(databasePath);
    database.pool().write([](SQLite::Database& db) {
        // Filled by positional brace initialization below, so any new field must keep the order of
        // these members; provider defaults to "codex".
        struct Session {
            std::string id;
            std::optional<std::string> title;
            std::optional<std::string> project;
            std::optional<std::string> started;
            std::optional<std::string> updated;
            std::optional<std::string> model;
            std::optional<std::string> parent;
            std::optional<std::string> nickname;
            bool containsSubagents = false;
            std::string provider = "codex";
        };
        const auto session = [&](const Session& s) {
            SessionRecord record;
            record.sessionId = s.id;
            // A sub-agent takes its parent as its root, and a top-level session is its own root;
            // the fixture nests only one level.
            record.rootSessionId = s.parent.value_or(s.id);
            record.parentSessionId = s.parent;
            record.title = s.title;
            record.projectName = s.project;
            // A working folder is derived only when a project is given, so sessions without a
            // project get none.
            if (s.project) {
                record.cwd = "/home/dev/src/" + *s.project;
            }
            record.startedAt = s.started;
            record.updatedAt = s.updated;
            record.lastModelId = s.model;
            record.agentNickname = s.nickname;
            record.containsSubagents = s.containsSubagents;
            record.provider = s.provider;
            // A session with no start time still gets a fixed creation time; the import time is
            // the same for every session.
            record.createdAt = s.started.value_or("2025-06-12T08:00:00.000Z");
            record.importedAt = "2025-06-15T08:00:00.000Z";
            record.insert(db);
        };
        // A named nullopt keeps the positional initializers below short.
        const std::nullopt_t none = std::nullopt;
        session(
            {"codex-parser",
             "Refactor the rollout parser so that a resumed session keeps its first turn, every later turn "
             "lands on the session it belongs to, and the importer never counts a copied turn twice",
             "tallybrook", "2025-06-14T09:12:00.000Z", "2025-06-14T11:47:30.000Z", "gpt-5-codex", none, none,
             true, "codex"});
        session({"codex-parser-scout", "Survey the importer", none, "2025-06-14T09:30:00.000Z",
                 "2025-06-14T10:05:00.000Z", "gpt-5-codex", "codex-parser", "Scout", false, "codex"});
        // The builder's empty title and the legacy session's whitespace-only title give the views
        // blank titles to handle; the legacy session also has no model id.
        session({"codex-parser-builder", "", none, "2025-06-14T10:10:00.000Z", "2025-06-14T10:40:00.000Z",
                 "gpt-5", "codex-parser", "Builder", false, "codex"});
        session({"claude-migrations", "Write the migration tests", "tallybrook", "2025-06-13T14:02:00.000Z",
                 "2025-06-14T16:20:00.000Z", "claude-sonnet-4-5", none, none, false, "claude"});
        session({"codex-legacy", "   ", "legacy-tool", "2025-06-12T19:00:00.000Z", "2025-06-12T19:00:30.000Z",
                 none, none, none, false, "codex"});

        const auto event = [&](const std::string& sessionId, const std::string& timestamp,
                               const std::string& model, std::int64_t input, std::int64_t cached,
                               std::int64_t output, double value, const std::string& provider = "codex",
                               bool inferred = false) {
            UsageEventRecord record;
            record.sessionId = sessionId;
            record.timestamp = timestamp;
            record.modelId = model;
            record.inputTokens = input;
            record.cachedInputTokens = cached;
            record.outputTokens = output;
            // Codex events count a quarter of the output as reasoning, e.g. 1,200 output gives
            // 300; Claude events count none.
            record.reasoningOutputTokens = provider == "codex" ? output / 4 : 0;
            // Claude events count a third of the input as 5-minute cache creation, e.g. 300 input
            // gives 100, and report it as the whole cache-creation count.
            record.cacheCreation5mTokens = provider == "claude" ? input / 3 : 0;
            record.cacheCreationTokens = record.cacheCreation5mTokens;
            // Codex totals are input plus output; Claude totals also add cached and created
            // tokens, e.g. 300 + 800 + 18,000 + 100 = 19,200 for the first Claude event.
            record.totalTokens =
                input + output + (provider == "claude" ? cached + record.cacheCreation5mTokens : 0);
            record.valueUsd = value;
            record.provider = provider;
            record.modelInferred = inferred;
            record.insert(db);
        };
        // The 24 events of the parent session fall between 09:00 and 11:59 on one day; e.g. i = 13
        // gives hour 9 + 1 = 10, minute 90 % 60 = 30, second 91 % 60 = 31 and millisecond 481.
        for (int i = 0; i < 24; ++i) {
            char at[96];
            std::snprintf(at, sizeof at, "2025-06-14T%02d:%02d:%02d.%03dZ", 9 + i / 10, (12 + i * 6) % 60,
                          i * 7 % 60, i * 37 % 1000);
            // Token counts and value grow linearly with i, starting from 42,000 input, 30,000
            // cached, 1,200 output and 0.031 USD.
            event("codex-parser", at, "gpt-5-codex", 42'000 + i * 1'700, 30'000 + i * 1'500, 1'200 + i * 90,
                  0.031 + i * 0.004);
        }
        event("codex-parser-scout", "2025-06-14T09:31:10.000Z", "gpt-5-codex", 18'000, 12'000, 900, 0.024);
        event("codex-parser-scout", "2025-06-14T09:58:40.000Z", "gpt-5-codex", 22'000, 20'000, 700, 0.019);
        event("codex-parser-builder", "2025-06-14T10:12:00.000Z", "gpt-5", 9'000, 1'000, 2'400, 0.043);
        // The first five Claude events fall on the 13th at hours 14 to 18, the last three on the
        // 14th at hours 15 to 17; e.g. i = 5 gives the 14th at 15:55.
        for (int i = 0; i < 8; ++i) {
            char at[96];
            std::snprintf(at, sizeof at, "2025-06-%02dT%02d:%02d:00.000Z", i < 5 ? 13 : 14,
                          i < 5 ? 14 + i : 15 + i - 5, i * 11 % 60);
            // Events 0, 3 and 6 use the opus model and the rest use sonnet, so the session mixes
            // two models.
            event("claude-migrations", at, i % 3 == 0 ? "claude-opus-4-1" : "claude-sonnet-4-5", 300 + i * 40,
                  18'000 + i * 2'000, 800 + i * 120, 0.09 + i * 0.02, "claude");
        }
        // Both legacy events are marked as inferred, matching a session that has no stored model.
        event("codex-legacy", "2025-06-12T19:00:12.000Z", "gpt-5", 5'000, 6'500, 300, 0.006, "codex", true);
        event("codex-legacy", "2025-06-12T19:00:29.000Z", "gpt-5", 8'000, 2'000, 450, 0.011, "codex", true);
    });
}

} // namespace tb::test
