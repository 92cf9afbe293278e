#pragma once

#include "core/storage/RecordRow.h"
#include "core/storage/StatementCache.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tb::RecordWriting {

// The INSERT `sql`, whose VALUES is one parenthesised row of arguments, for
// `rows` rows at once.
std::string manyRowsSQL(std::string_view sql, int rows);

// Writes records by a prepared INSERT that binds the record's id first and
// then its other columns (see insert()). A run of records goes in by
// statements of `batchRows` rows each: SQLite opens the table's and every
// index's cursor, and moves an AUTOINCREMENT counter, once per statement
// rather than once per row, which is about a third of an import's sample
// writes. The rows are inserted in the records' order, so they take their ids
// in that order, as one insert after the other would give them.
template <class Record> class RowInserter {
public:
    static constexpr int batchRows = 16;

    // Borrows the cache's statements, when there is a cache, for as long as
    // the inserter lives.
    RowInserter(StatementCache* statements, SQLite::Database& db, const char* sql,
                NonKeyBinder<Record> bindNonKey)
        : statements_(statements), db_(db), sql_(sql), bindNonKey_(bindNonKey),
          one_(statements != nullptr ? std::make_unique<HeldStatement>(*statements, db, sql)
                                     : std::make_unique<HeldStatement>(db, sql)) {}

    void insert(const Record& record) { RecordWriting::insert(**one_, record.id, record, bindNonKey_); }

    void insertAll(const std::vector<Record>& records) {
        std::size_t done = 0;
        if (records.size() >= static_cast<std::size_t>(batchRows)) {
            if (!many_) {
                // A record type has one INSERT, so its many-row form is made once.
                // Never destroyed: an import may still insert while the process ends.
                static const std::string& manySQL = *new std::string(manyRowsSQL(sql_, batchRows));
                many_ = statements_ != nullptr
                            ? std::make_unique<HeldStatement>(*statements_, db_, manySQL.c_str())
                            : std::make_unique<HeldStatement>(db_, manySQL.c_str());
            }
            SQLite::Statement& many = **many_;
            for (; records.size() - done >= static_cast<std::size_t>(batchRows); done += batchRows) {
                many.reset();
                many.clearBindings();
                int index = 1;
                for (std::size_t i = done; i < done + batchRows; ++i) {
                    RecordBinding::bind(many, index++, records[i].id);
                    index = bindNonKey_(many, index, records[i]);
                }
                many.exec();
            }
        }
        for (; done < records.size(); ++done) {
            insert(records[done]);
        }
    }

private:
    StatementCache* statements_;
    SQLite::Database& db_;
    const char* sql_;
    NonKeyBinder<Record> bindNonKey_;
    std::unique_ptr<HeldStatement> one_;
    std::unique_ptr<HeldStatement> many_;
};

} // namespace tb::RecordWriting
