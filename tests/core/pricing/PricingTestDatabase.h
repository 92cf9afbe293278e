/*
 * Wraps a real, migrated application database in a temporary folder, with helpers to plant raw
 * rows and read them back. insertEvent adds one usage event under a single shared session, value
 * reads that event's value_usd, row reads one pricing_catalog row into a CatalogRowFixture, count
 * runs any single-value query, and exec runs raw SQL. Every helper, the reading ones included,
 * goes through write, so each uses the same pool and write path as the code under test.
 */
#pragma once

#include "core/storage/DatabaseManager.h"
#include "support/TempDir.h"

#include <cstdint>
#include <optional>
#include <SQLiteCpp/SQLiteCpp.h>
#include <string>

namespace tb::test {

// One usage event as the importers store it; value_usd 0 unless set.
struct UsageEventFixture {
    // Stored on the event only; the session row the helper makes is always codex, whatever this
    // holds.
    std::string provider = "codex";
    std::string modelId;
    std::int64_t inputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    // Stored as given beside cacheCreationTokens; nothing here checks that the three agree.
    std::int64_t cacheCreation5mTokens = 0;
    std::int64_t cacheCreation1hTokens = 0;
    // Empty binds SQL NULL to codex_service_tier_preference.
    std::optional<std::string> serviceTier = std::nullopt;
    double valueUsd = 0;
};

// The catalogue columns the pricing operations write.
struct CatalogRowFixture {
    std::string displayName;
    double input = 0, cached = 0, output = 0, cacheCreation = 0;
    // nullopt stands for a NULL column in the catalogue.
    std::optional<double> above200kInput, above200kOutput;
    std::optional<std::int64_t> maxInputTokens, maxOutputTokens;
    bool isOfficial = false;
    std::optional<std::string> note;
    // The tests use seed, litellm and local here; the seed rewrites only rows marked seed.
    std::string priceSource;
    // Seed rows leave this NULL.
    std::optional<std::string> fetchedAt;
    std::string updatedAt;
};

// A real application database in a temporary folder, migrated and seeded as
// the program opens it.
class PricingTestDatabase {
public:
    // Declared before manager, so the folder exists when the database opens, and, since members
    // are destroyed in reverse order, the database closes before the folder goes.
    TempDir dir;
    DatabaseManager manager{dir / "tallybrook.sqlite"};

    // Forwards to the pool's write and returns whatever f returns.
    template <class F> auto write(F&& f) { return manager.pool().write(std::forward<F>(f)); }

    void exec(const std::string& sql) {
        write([&](SQLite::Database& db) { db.exec(sql); });
    }

    std::int64_t insertEvent(const UsageEventFixture& event) {
        return write([&](SQLite::Database& db) {
            // INSERT OR IGNORE creates session 's' on the first call and does nothing afterwards,
            // so every event shares it and the foreign key from usage_events holds.
            SQLite::Statement session(
                db, "INSERT OR IGNORE INTO sessions (session_id, root_session_id, created_at, "
                    "imported_at, provider) VALUES ('s', 's', '2025-01-01T00:00:00.000Z', "
                    "'2025-01-01T00:00:00.000Z', 'codex')");
            session.exec();
            SQLite::Statement insert(
                db, "INSERT INTO usage_events (session_id, timestamp, model_id, input_tokens, "
                    "cached_input_tokens, "
                    "output_tokens, value_usd, provider, cache_creation_tokens, cache_creation_5m_tokens, "
                    "cache_creation_1h_tokens, codex_service_tier_preference) "
                    "VALUES ('s', '2025-01-01T00:00:00.000Z', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Parameters are 1-based, in the order of the column list above.
            insert.bind(1, event.modelId);
            insert.bind(2, event.inputTokens);
            insert.bind(3, event.cachedInputTokens);
            insert.bind(4, event.outputTokens);
            insert.bind(5, event.valueUsd);
            insert.bind(6, event.provider);
            insert.bind(7, event.cacheCreationTokens);
            insert.bind(8, event.cacheCreation5mTokens);
            insert.bind(9, event.cacheCreation1hTokens);
            if (event.serviceTier) {
                insert.bind(10, *event.serviceTier);
            } else {
                // bind with no value binds NULL.
                insert.bind(10);
            }
            insert.exec();
            // The new event's id, which value takes.
            return db.getLastInsertRowid();
        });
    }

    double value(std::int64_t eventId) {
        return write([&](SQLite::Database& db) {
            SQLite::Statement query(db, "SELECT value_usd FROM usage_events WHERE id = ?");
            query.bind(1, eventId);
            // The id must exist; the step's result is not checked before the column is read.
            query.executeStep();
            return query.getColumn(0).getDouble();
        });
    }

    std::optional<CatalogRowFixture> row(const std::string& modelId) {
        return write([&](SQLite::Database& db) -> std::optional<CatalogRowFixture> {
            SQLite::Statement query(
                db, "SELECT display_name, input_price_per_million, cached_input_price_per_million, "
                    "output_price_per_million, cache_creation_price_per_million, "
                    "above_200k_input_price_per_million, "
                    "above_200k_output_price_per_million, max_input_tokens, max_output_tokens, is_official, "
                    "note, "
                    "price_source, fetched_at, updated_at FROM pricing_catalog WHERE model_id = ?");
            query.bind(1, modelId);
            // No row for the id gives nullopt, so callers can test has_value.
            if (!query.executeStep()) {
                return std::nullopt;
            }
            // Each lambda maps a NULL column to nullopt and otherwise reads it as its type.
            auto optionalDouble = [&](int i) {
                return query.getColumn(i).isNull() ? std::nullopt
                                                   : std::optional(query.getColumn(i).getDouble());
            };
            auto optionalInteger = [&](int i) {
                return query.getColumn(i).isNull() ? std::nullopt
                                                   : std::optional(query.getColumn(i).getInt64());
            };
            auto optionalText = [&](int i) {
                return query.getColumn(i).isNull() ? std::nullopt
                                                   : std::optional(query.getColumn(i).getString());
            };
            CatalogRowFixture row;
            row.displayName = query.getColumn(0).getString();
            row.input = query.getColumn(1).getDouble();
            row.cached = query.getColumn(2).getDouble();
            row.output = query.getColumn(3).getDouble();
            row.cacheCreation = query.getColumn(4).getDouble();
            row.above200kInput = optionalDouble(5);
            row.above200kOutput = optionalDouble(6);
            row.maxInputTokens = optionalInteger(7);
            row.maxOutputTokens = optionalInteger(8);
            // is_official is stored as an integer; any nonzero value counts as true.
            row.isOfficial = query.getColumn(9).getInt() != 0;
            row.note = optionalText(10);
            row.priceSource = query.getColumn(11).getString();
            row.fetchedAt = optionalText(12);
            row.updatedAt = query.getColumn(13).getString();
            return row;
        });
    }

    std::int64_t count(const std::string& sql) {
        // Reads the first column of the first row as an integer, so sql must be a single-value
        // query such as COUNT(*).
        return write([&](SQLite::Database& db) { return db.execAndGet(sql).getInt64(); });
    }
};

} // namespace tb::test
