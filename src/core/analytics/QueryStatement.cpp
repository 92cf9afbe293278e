/*
 * Wraps one prepared SQLite statement on the connection's raw handle. The constructor prepares or
 * throws, bind and step run it, and the typed readers decode columns of the current row by index.
 * Each reader turns a missing column or NULL into nothing, accepts only the storage kinds it can
 * represent and throws QueryValueError otherwise. The ...Or helpers supply the field default. The
 * statement is finalized in the destructor and cannot be copied.
 */
#include "core/analytics/QueryStatement.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

QueryStatement::QueryStatement(SQLite::Database& db, const std::string& sql) : connection_(db.getHandle()) {
    const int rc =
        sqlite3_prepare_v2(connection_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    // The handle is finalized and cleared before throwing, because the destructor does not run for
    // an object whose constructor throws.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throw SQLite::Exception(connection_, rc);
    }
}

QueryStatement::~QueryStatement() {
    sqlite3_finalize(statement_);
}

void QueryStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite keep its own copy, so the caller's view may end right after
    // the call.
    const int rc =
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        throw SQLite::Exception(connection_, rc);
    }
}

void QueryStatement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK) {
        throw SQLite::Exception(connection_, rc);
    }
}

bool QueryStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw SQLite::Exception(connection_, rc);
}

// Neither result is checked. Clearing the bindings leaves every parameter NULL, so a rerun must
// bind all of them again.
void QueryStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

// Names compare without regard to ASCII case, and the first match wins when columns share a name.
int QueryStatement::column(const char* name) const {
    const int count = sqlite3_column_count(statement_);
    for (int i = 0; i < count; ++i) {
        const char* columnName = sqlite3_column_name(statement_, i);
        if (columnName != nullptr && sqlite3_stricmp(columnName, name) == 0) {
            return i;
        }
    }
    return -1;
}

sqlite3_value* QueryStatement::columnValue(int index) const {
    // One call (and one lock of the connection) per value instead of one per
    // type, text and length; the connection belongs to this thread's read
    // for as long as the row is read.
    return sqlite3_column_value(statement_, index);
}

void QueryStatement::failValue(int index, const char* expected) const {
    const char* name = sqlite3_column_name(statement_, index);
    throw QueryValueError(std::string("column ") + (name ? name : "?") + " does not hold " + expected);
}

std::optional<std::string_view> QueryStatement::text(int index) const {
    if (index < 0) {
        return std::nullopt;
    }
    sqlite3_value* value = columnValue(index);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_TEXT: {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const int length = sqlite3_value_bytes(value);
        // A null pointer from SQLite is read as empty text of the reported length.
        return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(length));
    }
    default:
        failValue(index, "text");
    }
}

std::optional<std::int64_t> QueryStatement::integer(int index) const {
    if (index < 0) {
        return std::nullopt;
    }
    sqlite3_value* stored = columnValue(index);
    switch (sqlite3_value_type(stored)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(stored);
    case SQLITE_FLOAT: {
        // A whole number stored as a real still reads; a fraction does not.
        // A sum past the 64-bit range (TOTAL, or a trigger's sum of counts
        // stored before they were checked) stops at the limit.
        const double value = sqlite3_value_double(stored);
        // Values at or past ±9.2e18 are clamped before the cast, just inside the 64-bit range, so
        // the cast cannot overflow. For example, 1.5e19 reads as the largest int64.
        if (value >= 9.2e18) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (value <= -9.2e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        // For example, 42.0 reads as 42, while 42.5 goes to failValue, which never returns, so
        // control does not fall into the default case.
        if (value == std::trunc(value)) {
            return static_cast<std::int64_t>(value);
        }
        failValue(index, "an integer");
    }
    default:
        failValue(index, "an integer");
    }
}

std::optional<double> QueryStatement::real(int index) const {
    if (index < 0) {
        return std::nullopt;
    }
    sqlite3_value* stored = columnValue(index);
    switch (sqlite3_value_type(stored)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // Integers are widened to double, so values beyond 2^53 may lose low digits.
        return sqlite3_value_double(stored);
    default:
        failValue(index, "a number");
    }
}

std::optional<bool> QueryStatement::boolean(int index) const {
    if (index < 0) {
        return std::nullopt;
    }
    sqlite3_value* stored = columnValue(index);
    switch (sqlite3_value_type(stored)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        // Any nonzero number reads as true, for instance 2 or 0.5; text and blobs throw.
        return sqlite3_value_int64(stored) != 0;
    case SQLITE_FLOAT:
        return sqlite3_value_double(stored) != 0;
    default:
        failValue(index, "a flag");
    }
}

// The view from text() is copied here, since it ends at the next step.
std::string QueryStatement::textOr(int index, std::string_view fallback) const {
    return std::string(text(index).value_or(fallback));
}

std::optional<std::string> QueryStatement::optionalText(int index) const {
    if (auto value = text(index)) {
        return std::string(*value);
    }
    return std::nullopt;
}

std::int64_t QueryStatement::integerOr(int index, std::int64_t fallback) const {
    return integer(index).value_or(fallback);
}

double QueryStatement::realOr(int index, double fallback) const {
    return real(index).value_or(fallback);
}

bool QueryStatement::booleanOr(int index, bool fallback) const {
    return boolean(index).value_or(fallback);
}

} // namespace tb
