#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace tb {

// The usage-event CSV file: its header, its field texts and the streaming
// writer over one read of the database.
namespace UsageEventsCsv {

inline constexpr std::string_view header =
    "id,session_id,timestamp,model_id,input,cached,output,reasoning,total,value_usd,title,agent\n";

// The export could not create or write its file.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message) : std::runtime_error(message) {}
    // The error code of the file failures of the export.
    int code() const { return 1; }
};

// One text field as written. A text a spreadsheet would run as a formula
// (beginning with =, +, -, @, tab or carriage return) gets a leading "'"; a
// field holding a comma, a double quote, a line feed or a carriage return is
// quoted with its double quotes doubled.
std::string textField(std::string_view text);

// A value in US dollars with six decimals and a point, whatever the locale.
std::string valueField(double value);

// Streams every usage event of the database into `destination`, replacing
// any file there; returns the number of data rows. Runs inside the caller's read.
std::int64_t write(SQLite::Database& db, const std::filesystem::path& destination);

} // namespace UsageEventsCsv
} // namespace tb
