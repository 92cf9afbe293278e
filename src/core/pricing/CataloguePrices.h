#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

class StatementCache;
struct UsageEventRecord;

// The columns of a usage event that its value depends on.
struct PricedUsage {
    std::string_view provider;
    std::string_view modelId;
    std::int64_t inputTokens = 0;
    std::int64_t cachedInputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheCreation5mTokens = 0;
    std::int64_t cacheCreation1hTokens = 0;
    std::optional<std::string_view> serviceTierPreference;
};

// The priced columns of a stored event.
PricedUsage pricedUsage(const UsageEventRecord& event);

// The catalogue's prices as one write transaction reads them, so that the
// importers price each event as they write it: by the value backfill's
// effective-model rules and formulas, operation for operation in the same
// floating-point order, so that the backfill that follows a scan finds every
// value already equal to its own.
class CataloguePrices {
public:
    // Reads every catalogue row inside the caller's transaction.
    static CataloguePrices load(SQLite::Database& db, StatementCache& statements);

    // The catalogue row that prices the event (PricingService::effectiveModelIdSQL).
    static std::string effectiveModelId(const PricedUsage& usage);

    // The value the backfill gives the event; nothing when no catalogue row
    // prices it (the backfill then keeps the stored value) or the arithmetic
    // gives no number (which SQLite computes as NULL).
    std::optional<double> value(const PricedUsage& usage) const;

private:
    struct Row {
        std::string modelId;
        double input = 0;
        double cached = 0;
        double output = 0;
        double cacheCreation = 0;
    };
    const Row* find(std::string_view modelId) const;

    std::vector<Row> rows_; // sorted by model id
};

} // namespace tb
