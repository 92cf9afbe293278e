/*
 * Rebuilds the most recent stored Claude usage reading from the rate_limit_samples table. read
 * finds the newest "claude_oauth" sample timestamp, then folds every row with exactly that
 * timestamp into one snapshot, mapping bucket and limit name onto the five-hour, seven-day, Opus
 * and Sonnet windows. If that sample has no five-hour window, an older primary row whose window
 * had already reset is kept as a stale five-hour window. loadLatest runs read inside a pooled
 * database read on a worker thread.
 */
#include "services/claude/ClaudeUsageHydrator.h"

#include "core/models/ISO8601.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <qcoro/qcorofuture.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::ClaudeUsageHydrator {

namespace {

using Window = ClaudeUsageSnapshot::Window;

// Null becomes nullopt, so a missing bucket, limit name or tier is told apart from an empty
// string.
std::optional<std::string> text(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

// A null used_percent reads as 0 instead of dropping the window.
double percent(const SQLite::Column& column) {
    return column.isNull() ? 0 : column.getDouble();
}

} // namespace

std::optional<ClaudeUsageSnapshot> read(SQLite::Database& db, std::chrono::system_clock::time_point now) {
    SQLite::Statement latest(
        db, "SELECT sample_timestamp FROM rate_limit_samples WHERE source_kind = 'claude_oauth' "
            "ORDER BY sample_timestamp DESC LIMIT 1");
    if (!latest.executeStep()) {
        return std::nullopt;
    }
    // The raw string, not the parsed time, is bound below, so grouping by sample still works when
    // the text does not parse.
    const std::string sampleTime = latest.getColumn(0).getString();
    ClaudeUsageSnapshot snapshot;
    snapshot.capturedAt = clockTime(ISO8601::parse(sampleTime)).value_or(now);

    SQLite::Statement rows(
        db, "SELECT bucket, limit_name, plan_type, used_percent, resets_at FROM rate_limit_samples "
            "WHERE source_kind = 'claude_oauth' AND sample_timestamp = ?");
    rows.bind(1, sampleTime);
    bool anyRow = false;
    while (rows.executeStep()) {
        anyRow = true;
        // The tier comes from the first row that has one; later rows never replace it.
        if (!snapshot.tier) {
            snapshot.tier = text(rows.getColumn(2));
        }
        const auto bucket = text(rows.getColumn(0));
        const auto resetsAtText = text(rows.getColumn(4));
        // Skipped rows still set anyRow, so a sample with only unusable rows reaches the final
        // emptiness check.
        if (!bucket || !resetsAtText) {
            continue;
        }
        const auto resetsAt = clockTime(ISO8601::parse(*resetsAtText));
        if (!resetsAt) {
            continue;
        }
        const auto limitName = text(rows.getColumn(1));
        // Only "primary" gets the five-hour duration; every other bucket is given seven days.
        const bool primary = *bucket == "primary";
        const Window window{percent(rows.getColumn(3)), *resetsAt,
                            primary ? ClaudeUsageSnapshot::fiveHourDuration
                                    : ClaudeUsageSnapshot::sevenDayDuration};
        if (primary) {
            snapshot.fiveHour = window;
        } else if (*bucket == "secondary" && !limitName) {
            snapshot.sevenDay = window;
        } else if (*bucket == "secondary" && *limitName == "opus") {
            snapshot.sevenDayOpus = window;
        } else if (*bucket == "secondary" && *limitName == "sonnet") {
            snapshot.sevenDaySonnet = window;
        }
    }
    if (!anyRow) {
        return std::nullopt;
    }

    if (!snapshot.fiveHour) {
        // The stale query matches the primary rows persist writes with a null limit name.
        SQLite::Statement stale(
            db, "SELECT used_percent, resets_at FROM rate_limit_samples "
                "WHERE source_kind = 'claude_oauth' AND bucket = 'primary' AND limit_name IS NULL "
                "AND sample_timestamp < ? ORDER BY sample_timestamp DESC LIMIT 1");
        stale.bind(1, sampleTime);
        if (stale.executeStep()) {
            const auto resetsAtText = text(stale.getColumn(1));
            const auto resetsAt = resetsAtText ? clockTime(ISO8601::parse(*resetsAtText)) : std::nullopt;
            // Kept only if that older window had already reset by the newest capture: captured
            // 12:00 with a reset at 11:30 is kept; a reset at 13:00 is dropped.
            if (resetsAt && *resetsAt <= snapshot.capturedAt) {
                snapshot.staleFiveHour =
                    Window{percent(stale.getColumn(0)), *resetsAt, ClaudeUsageSnapshot::fiveHourDuration};
            }
        }
    }
    if (!snapshot.fiveHour && !snapshot.staleFiveHour && !snapshot.sevenDay && !snapshot.sevenDayOpus &&
        !snapshot.sevenDaySonnet) {
        return std::nullopt;
    }
    return snapshot;
}

QCoro::Task<std::optional<ClaudeUsageSnapshot>> loadLatest(std::shared_ptr<DatabaseManager> database) {
    const QFuture<std::optional<ClaudeUsageSnapshot>> load = WorkerPool::run([database] {
        // The fallback time is taken on the worker thread just before the read.
        const auto now = std::chrono::system_clock::now();
        return database->pool().read([now](SQLite::Database& db) { return read(db, now); });
    });
    co_return co_await load;
}

} // namespace tb::ClaudeUsageHydrator
