/*
 * Exports usage events to CSV. One query joins each event with its session and orders the events
 * by timestamp, and write streams every row as one line after the header. Each line is built from
 * the integer, text and value helpers. textField prevents formula starts and applies CSV quoting,
 * and valueField fixes the number format. Every stream write is checked and throws FileError on
 * failure.
 */
#include "app/UsageEventsCsv.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb::UsageEventsCsv {
namespace {

// The LEFT JOIN keeps events that have no session, whose session columns are then NULL. The title
// falls back from the trimmed title to the trimmed project name, then to empty.
constexpr const char* query =
    "SELECT ue.id, ue.session_id, ue.timestamp, ue.model_id,\n"
    "       ue.input_tokens, ue.cached_input_tokens, ue.output_tokens,\n"
    "       ue.reasoning_output_tokens, ue.total_tokens, ue.value_usd,\n"
    "       COALESCE(NULLIF(TRIM(s.title), ''), NULLIF(TRIM(s.project_name), ''), '') "
    "AS export_title,\n"
    "       s.agent_nickname\n"
    "FROM usage_events ue\n"
    "LEFT JOIN sessions s ON s.session_id = ue.session_id\n"
    "ORDER BY ue.timestamp ASC";

std::string integerField(const SQLite::Column& column) {
    // NULL is written as 0.
    return std::to_string(column.isNull() ? std::int64_t{0} : column.getInt64());
}

std::string textColumn(const SQLite::Column& column) {
    return textField(column.isNull() ? std::string() : column.getString());
}

} // namespace

std::string textField(std::string_view text) {
    std::string field;
    // The apostrophe is added before the quoting check, so "-1,2" becomes "'-1,2" and is then
    // quoted as a whole.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        field += '\'';
    }
    field += text;
    // For example, a"b becomes "a""b".
    if (field.find_first_of(",\"\n\r") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string valueField(double value) {
    // NaN and infinities are written as 0.000000.
    if (!std::isfinite(value)) {
        value = 0;
    }
    // 400 bytes holds the fixed form of the largest double, about 309 digits plus six decimals.
    // to_chars ignores the locale.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

std::int64_t write(SQLite::Database& db, const std::filesystem::path& destination) {
    // The statement is prepared before the file is opened, so a query that cannot be prepared
    // fails before the destination is truncated.
    SQLite::Statement rows(db, query);
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw FileError("Could not create file at " + destination.string());
    }
    file << header;
    if (!file) {
        throw FileError("Could not create file at " + destination.string());
    }
    std::int64_t count = 0;
    while (rows.executeStep()) {
        std::string line;
        line += integerField(rows.getColumn("id"));
        line += ',';
        line += textColumn(rows.getColumn("session_id"));
        line += ',';
        line += textColumn(rows.getColumn("timestamp"));
        line += ',';
        line += textColumn(rows.getColumn("model_id"));
        for (const char* name : {"input_tokens", "cached_input_tokens", "output_tokens",
                                 "reasoning_output_tokens", "total_tokens"}) {
            line += ',';
            line += integerField(rows.getColumn(name));
        }
        line += ',';
        const auto value = rows.getColumn("value_usd");
        line += valueField(value.isNull() ? 0.0 : value.getDouble());
        line += ',';
        line += textColumn(rows.getColumn("export_title"));
        line += ',';
        line += textColumn(rows.getColumn("agent_nickname"));
        line += '\n';
        file << line;
        if (!file) {
            throw FileError("Could not write to " + destination.string());
        }
        ++count;
    }
    return count;
}

} // namespace tb::UsageEventsCsv
