#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace SQLite {
class Database;
}

namespace tb {

// A stored value that cannot be read as the type its field needs (text in a
// dollar column, for instance). Thrown like a database error, so that a
// query never returns figures built from it.
class QueryValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared read statement over the raw connection of a pooled read. Rows
// are read by column index, found once by name, so that scanning a large
// table does not look names up per row. Database errors are thrown as
// SQLite::Exception.
class QueryStatement {
public:
    QueryStatement(SQLite::Database& db, const std::string& sql);
    ~QueryStatement();
    QueryStatement(const QueryStatement&) = delete;
    QueryStatement& operator=(const QueryStatement&) = delete;

    // Arguments are numbered from 1. Text is copied by SQLite.
    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t value);

    // Advances to the next row; false once the rows are exhausted.
    bool step();

    // Back to before the first row, with no arguments bound, to run again.
    void reset();

    // The index of a result column, or -1 when the statement has none so named.
    int column(const char* name) const;

    // Readers of the current row. A missing column (index -1) or NULL gives
    // nothing; a value of another kind throws QueryValueError. A text view
    // stays valid until the next step.
    std::optional<std::string_view> text(int index) const;
    std::optional<std::int64_t> integer(int index) const;
    std::optional<double> real(int index) const;
    std::optional<bool> boolean(int index) const;

    // Readers with the field's default for a missing or NULL value.
    std::string textOr(int index, std::string_view fallback) const;
    std::optional<std::string> optionalText(int index) const;
    std::int64_t integerOr(int index, std::int64_t fallback = 0) const;
    double realOr(int index, double fallback = 0) const;
    bool booleanOr(int index, bool fallback = false) const;

private:
    sqlite3_value* columnValue(int index) const;
    [[noreturn]] void failValue(int index, const char* expected) const;

    sqlite3* connection_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace tb
