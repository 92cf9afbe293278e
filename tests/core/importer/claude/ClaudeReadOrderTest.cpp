// A session's row and its per-day usage do not depend on how its logs were
// read: whole or in parts, the sub-agent log before or after the main log,
// in one time zone or several, or again from the start. Each state must be
// what a fresh import of the same files in the current zone gives.

#include "core/importer/claude/ClaudeImportEngine.h"
#include "core/importer/claude/ClaudeImportTestSupport.h"
#include "core/importer/claude/ClaudeRolloutParser.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::assistantLine;

const std::string session = "7c1e2f9a-resumed";
const std::string alpha = "/home/dev/projects/alpha";
const std::string beta = "/home/dev/projects/beta";

// The same line as written in another folder, or under another model.
std::string with(const std::string& line, const std::string& key, const std::string& value) {
    auto json = nlohmann::json::parse(line);
    json[key] = value;
    return json.dump() + "\n";
}

std::string userLine(const std::string& timestamp, const std::string& cwd) {
    return nlohmann::json{{"type", "user"}, {"sessionId", session}, {"timestamp", timestamp}, {"cwd", cwd}}
               .dump() +
           "\n";
}

std::string titleLine(const std::string& title) {
    return nlohmann::json{{"type", "ai-title"}, {"sessionId", session}, {"aiTitle", title}}.dump() + "\n";
}

// Started in alpha: message m at 07:50Z and grown at 08:10Z (23:50 and
// 00:10 in Los Angeles).
std::string firstPart() {
    return titleLine("Alpha title") + userLine("2026-01-15T07:40:00.000Z", alpha) +
           assistantLine("m", "2026-01-15T07:50:00.000Z", {1000, 110}, session) +
           assistantLine("m", "2026-01-15T08:10:00.000Z", {1000, 700}, session);
}

// Resumed from beta: m grows once more, and a new message under another model.
std::string secondPart() {
    return userLine("2026-01-15T08:18:00.000Z", beta) + titleLine("Beta title") +
           with(assistantLine("m", "2026-01-15T08:20:00.000Z", {1000, 1210}, session), "cwd", beta) +
           with(assistantLine("n", "2026-01-15T08:30:00.000Z", {10, 5}, session, "claude-opus-4-5"), "cwd",
                beta);
}

std::string subagentLog() {
    return with(assistantLine("k", "2026-01-15T08:15:00.000Z", {50, 5}, session, "claude-haiku-4-5"), "cwd",
                alpha + "/tools");
}

// What the sessions list, History and the export show of the session.
struct SessionFigures {
    std::optional<std::string> projectName;
    std::optional<std::string> cwd;
    std::optional<std::string> title;
    std::optional<std::string> startedAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> lastModelId;
    std::optional<std::string> sourcePath;
    bool containsSubagents = false;
    std::vector<test::StoredRow> rows;
    std::map<std::string, std::int64_t> tokensByDay; // local day in the current zone

    bool operator==(const SessionFigures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const std::optional<std::string>& text) {
    return out << (text ? *text : "(null)");
}

std::ostream& operator<<(std::ostream& out, const SessionFigures& f) {
    out << "{project " << f.projectName << ", cwd " << f.cwd << ", title " << f.title << ", " << f.startedAt
        << " .. " << f.updatedAt << ", model " << f.lastModelId << ", source " << f.sourcePath
        << (f.containsSubagents ? ", with sub-agents" : "") << ", days";
    for (const auto& [day, tokens] : f.tokensByDay) {
        out << " " << day << "=" << tokens;
    }
    out << ", rows";
    for (const auto& row : f.rows) {
        out << " " << row;
    }
    return out << "}";
}

SessionFigures figuresOf(DatabaseManager& database) {
    return database.pool().read([](SQLite::Database& db) {
        SessionFigures figures;
        SQLite::Statement row(db, "SELECT project_name, cwd, title, started_at, updated_at, last_model_id, "
                                  "source_path, contains_subagents FROM sessions WHERE session_id = ?");
        row.bind(1, session);
        const auto text = [&](int column) {
            return row.getColumn(column).isNull()
                       ? std::nullopt
                       : std::optional<std::string>(row.getColumn(column).getString());
        };
        if (row.executeStep()) {
            figures.projectName = text(0);
            figures.cwd = text(1);
            figures.title = text(2);
            figures.startedAt = text(3);
            figures.updatedAt = text(4);
            figures.lastModelId = text(5);
            figures.sourcePath = text(6);
            figures.containsSubagents = row.getColumn(7).getInt() != 0;
        }
        SQLite::Statement events(db, "SELECT session_id, provider_message_id, input_tokens, output_tokens, "
                                     "timestamp, total_tokens FROM usage_events "
                                     "ORDER BY session_id, provider_message_id, id");
        while (events.executeStep()) {
            test::StoredRow stored{events.getColumn(0).getString(), std::nullopt,
                                   events.getColumn(2).getInt64(), events.getColumn(3).getInt64(),
                                   events.getColumn(4).getString()};
            if (!events.getColumn(1).isNull()) {
                stored.messageId = events.getColumn(1).getString();
            }
            figures.tokensByDay[ClaudeRolloutParser::localDayKey(stored.timestamp).value_or("?")] +=
                events.getColumn(5).getInt64();
            figures.rows.push_back(std::move(stored));
        }
        return figures;
    });
}

class ClaudeReadOrderTest : public test::ClaudeImportTest {
protected:
    SessionFigures fresh() { return freshImport(figuresOf); }
};

// Every order of writing the main log whole or in two parts, adding the
// sub-agent log, moving between time zones and reading everything again
// from the start: after each scan the session's row and its usage, day by
// day, are those of a fresh import in the zone of that scan.
TEST_F(ClaudeReadOrderTest, TheSessionReadsTheSameInEveryOrderAndZone) {
    const std::string mainLog = "-home-dev-projects-alpha/" + session + ".jsonl";
    const std::string subLog = "-home-dev-projects-alpha/" + session + "/subagents/agent-1.jsonl";
    std::optional<test::ScopedTimeZone> zone;
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step whole{"the whole log", [&] {
                         write(mainLog, firstPart() + secondPart());
                     }};
    const Step first{"its first part", [&] {
                         write(mainLog, firstPart());
                     }};
    const Step second{"the part resumed from beta", [&] {
                          append(mainLog, secondPart());
                      }};
    const Step subagent{"the sub-agent log", [&] {
                            write(subLog, subagentLog());
                        }};
    const Step losAngeles{"in Los Angeles", [&] {
                              zone.emplace("America/Los_Angeles");
                          }};
    const Step tokyo{"in Tokyo", [&] {
                         zone.emplace("Asia/Tokyo");
                     }};
    const Step utc{"in UTC", [&] {
                       zone.emplace("UTC");
                   }};
    const Step rebuild{"read again from the start", [&] {
                           database->pool().write([](SQLite::Database& db) {
                               db.exec("UPDATE import_state SET file_size = -1, file_mtime_ms = -1, "
                                       "byte_offset = 0");
                           });
                       }};
    const std::vector<std::vector<Step>> orders = {
        {whole, losAngeles, utc},
        {first, losAngeles, second},
        {losAngeles, first, utc, second, losAngeles},
        {first, second, losAngeles, rebuild, tokyo},
        {first, subagent, second, losAngeles},
        {subagent, first, losAngeles, second, utc},
        {first, losAngeles, subagent, tokyo, second, rebuild, utc},
        {losAngeles, whole, subagent, rebuild},
    };
    for (const auto& order : orders) {
        fs::remove_all(projects);
        fs::create_directories(projects);
        database.reset();
        fs::remove_all(dir / "data");
        database = std::make_unique<DatabaseManager>(dir / "data" / "tallybrook.sqlite");
        zone.emplace("UTC");
        std::string trace;
        for (const Step& step : order) {
            trace += std::string(" ") + step.name + ";";
            SCOPED_TRACE(trace);
            step.act();
            const ScanReport report = scan();
            EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
            EXPECT_EQ(figuresOf(*database), fresh());
        }
    }
}

// The case as found: imported in UTC, grown, then read in Los Angeles. The
// message split at local midnight charges each day what it added that day,
// and the session stays in the folder it was started in.
TEST_F(ClaudeReadOrderTest, AResumedLogGrownAcrossMidnightReadInAnotherZone) {
    const std::string mainLog = "-home-dev-projects-alpha/" + session + ".jsonl";
    write(mainLog, firstPart());
    scan();
    append(mainLog, secondPart());
    const test::ScopedTimeZone losAngeles("America/Los_Angeles");
    const ScanReport report = scan();
    EXPECT_TRUE(report.errors.empty()) << report.errors.at(0);
    const SessionFigures figures = figuresOf(*database);
    EXPECT_EQ(figures.projectName, "alpha");
    EXPECT_EQ(figures.cwd, alpha);
    EXPECT_EQ(figures.title, "Alpha title");
    EXPECT_EQ(figures.startedAt, "2026-01-15T07:40:00.000Z");
    EXPECT_EQ(figures.updatedAt, "2026-01-15T08:30:00.000Z");
    EXPECT_EQ(figures.lastModelId, "claude-opus-4-5");
    const std::map<std::string, std::int64_t> days = {{"2026-01-14", 1110}, {"2026-01-15", 1100 + 15}};
    EXPECT_EQ(figures.tokensByDay, days);
}

} // namespace
} // namespace tb
