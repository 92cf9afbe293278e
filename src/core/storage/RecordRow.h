#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb {

// A stored row that does not fit its record: a required column is missing,
// NULL, or holds a value of the wrong kind.
class RecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The current row of a statement, read by column name. Optional readers give
// nothing for NULL or a missing column; required readers throw
// RecordDecodingError instead.
class RecordRow {
public:
    RecordRow(const SQLite::Statement& statement, const char* recordName);

    std::string text(const char* column) const;
    std::optional<std::string> optionalText(const char* column) const;
    std::int64_t integer(const char* column) const;
    std::optional<std::int64_t> optionalInteger(const char* column) const;
    double real(const char* column) const;
    bool boolean(const char* column) const;

private:
    std::optional<SQLite::Column> find(const char* column) const;
    SQLite::Column require(const char* column) const;
    [[noreturn]] void fail(const char* column, const char* problem) const;

    const SQLite::Statement& statement_;
    const char* recordName_;
    std::vector<std::string> names_;
};

// Binds record fields as statement arguments; an absent value binds NULL and
// a flag binds 0 or 1.
namespace RecordBinding {
void bind(SQLite::Statement& statement, int index, const std::string& value);
void bind(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
void bind(SQLite::Statement& statement, int index, std::int64_t value);
void bind(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value);
void bind(SQLite::Statement& statement, int index, double value);
void bind(SQLite::Statement& statement, int index, bool value);
} // namespace RecordBinding

// The writes every record shares. INSERT binds the key first and then the
// other columns; UPDATE binds the other columns and then the key of its WHERE.
namespace RecordWriting {

template <class Record>
using NonKeyBinder = int (*)(SQLite::Statement&, int, const Record&);

// Runs a prepared INSERT again for one more record.
template <class Record, class Key>
void insert(SQLite::Statement& statement, const Key& key, const Record& record, NonKeyBinder<Record> bindNonKey) {
    statement.reset();
    statement.clearBindings();
    RecordBinding::bind(statement, 1, key);
    bindNonKey(statement, 2, record);
    statement.exec();
}

template <class Record, class Key>
void insert(SQLite::Database& db, const char* sql, const Key& key, const Record& record,
            NonKeyBinder<Record> bindNonKey) {
    SQLite::Statement statement(db, sql);
    insert(statement, key, record, bindNonKey);
}

// Runs a prepared UPDATE again for one more record; whether a row with that
// key was there to update.
template <class Record, class Key>
bool update(SQLite::Statement& statement, const Key& key, const Record& record,
            NonKeyBinder<Record> bindNonKey) {
    statement.reset();
    statement.clearBindings();
    const int keyIndex = bindNonKey(statement, 1, record);
    RecordBinding::bind(statement, keyIndex, key);
    return statement.exec() > 0;
}

template <class Record, class Key>
bool update(SQLite::Database& db, const char* sql, const Key& key, const Record& record,
            NonKeyBinder<Record> bindNonKey) {
    SQLite::Statement statement(db, sql);
    return update(statement, key, record, bindNonKey);
}

} // namespace RecordWriting

} // namespace tb
