/*
 * Reads a statement's current row by column name for the record fetchers, binds record fields as
 * statement arguments, and builds the many-row INSERT text that RowInserter uses. Every required
 * reader goes through require, so a missing column and a NULL one fail the same way, with the
 * record's name and the column's name in the message.
 */
#include "core/storage/RecordRow.h"

#include "core/env/SettingsDomain.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>
#include <string_view>

namespace tb {

// The column names are copied once here, and each reader then searches them. The statement is kept
// by reference, so a RecordRow must not outlive it or be used after the statement steps to another
// row.
RecordRow::RecordRow(const SQLite::Statement& statement, const char* recordName)
    : statement_(statement), recordName_(recordName) {
    const int count = statement_.getColumnCount();
    names_.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        names_.emplace_back(statement_.getColumnName(index));
    }
}

// Searches by exact name; if two columns share a name, the first one wins.
std::optional<SQLite::Column> RecordRow::find(const char* column) const {
    for (std::size_t index = 0; index < names_.size(); ++index) {
        if (names_[index] == column) {
            SQLite::Column value = statement_.getColumn(static_cast<int>(index));
            if (value.isNull()) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
}

SQLite::Column RecordRow::require(const char* column) const {
    auto value = find(column);
    if (!value) {
        fail(column, "is missing or NULL");
    }
    return *value;
}

void RecordRow::fail(const char* column, const char* problem) const {
    throw RecordDecodingError(std::string(recordName_) + ": column " + column + " " + problem);
}

// An integer or real value is refused, not converted to text.
std::string RecordRow::text(const char* column) const {
    const SQLite::Column value = require(column);
    if (!value.isText()) {
        fail(column, "does not hold text");
    }
    return value.getString();
}

// A value that is present but not text still throws, through text().
std::optional<std::string> RecordRow::optionalText(const char* column) const {
    if (!find(column)) {
        return std::nullopt;
    }
    return text(column);
}

// A text or blob value fails. A real value is clamped to the int64 range rather than rejected.
std::int64_t RecordRow::integer(const char* column) const {
    const SQLite::Column value = require(column);
    if (value.isInteger()) {
        return value.getInt64();
    }
    if (value.isFloat()) {
        // A file written elsewhere may hold any real number here.
        return clampToInt64(value.getDouble());
    }
    fail(column, "does not hold a number");
}

std::optional<std::int64_t> RecordRow::optionalInteger(const char* column) const {
    if (!find(column)) {
        return std::nullopt;
    }
    return integer(column);
}

// An integer is widened, so a stored 42 reads as 42.0.
double RecordRow::real(const char* column) const {
    const SQLite::Column value = require(column);
    if (!value.isInteger() && !value.isFloat()) {
        fail(column, "does not hold a number");
    }
    return value.getDouble();
}

// Any nonzero number counts as true, such as 2 or 0.5.
bool RecordRow::boolean(const char* column) const {
    const SQLite::Column value = require(column);
    if (value.isInteger()) {
        return value.getInt64() != 0;
    }
    if (value.isFloat()) {
        return value.getDouble() != 0.0;
    }
    fail(column, "does not hold a number");
}

namespace RecordBinding {

void bind(SQLite::Statement& statement, int index, const std::string& value) {
    statement.bind(index, value);
}

void bind(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        // A bind with only an index binds NULL.
        statement.bind(index);
    }
}

void bind(SQLite::Statement& statement, int index, std::int64_t value) {
    statement.bind(index, value);
}

void bind(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

void bind(SQLite::Statement& statement, int index, double value) {
    statement.bind(index, value);
}

void bind(SQLite::Statement& statement, int index, bool value) {
    statement.bind(index, value ? 1 : 0);
}

} // namespace RecordBinding
namespace RecordWriting {

// For "INSERT … VALUES (?, ?)" with rows 3, the row text is "(?, ?)" and the result is "INSERT …
// VALUES (?, ?), (?, ?), (?, ?)". Because rfind takes the last "VALUES ", everything after it must
// be exactly one row.
std::string manyRowsSQL(std::string_view sql, int rows) {
    const std::size_t values = sql.rfind("VALUES ");
    // With a row count below 1, the result would end in a VALUES with no rows after it.
    if (values == std::string_view::npos || rows < 1) {
        throw std::logic_error("not a one-row INSERT: " + std::string(sql));
    }
    const std::string_view row = sql.substr(values + 7);
    std::string many(sql.substr(0, values + 7));
    many.reserve(many.size() + static_cast<std::size_t>(rows) * (row.size() + 2));
    for (int i = 0; i < rows; ++i) {
        if (i > 0) {
            many += ", ";
        }
        many += row;
    }
    return many;
}

} // namespace RecordWriting
} // namespace tb
