/*
 * Prices a usage event in dollars from the `pricing_catalog` table, repeating the operations of an
 * SQL formula in the same order so the results agree. `load` reads every catalog row once and
 * sorts them by model id for `find`'s binary search. `effectiveModelId` picks the catalog id a
 * Codex event is billed under (plain, -flex or -fast). `value` applies that row's per-million
 * prices with SQLite's integer-then-real behaviour.
 */
#include "core/pricing/CataloguePrices.h"

#include "core/pricing/CodexFastMode.h"
#include "core/pricing/CodexFlexMode.h"
#include "core/pricing/CodexLongContextPricing.h"
#include "core/storage/StatementCache.h"
#include "core/storage/UsageEventRecord.h"

#include <algorithm>
#include <cmath>
#include <SQLiteCpp/SQLiteCpp.h>

namespace tb {

namespace {

// Builds a `std::string` from the id for lookup.
template <class Table> bool contains(const Table& table, std::string_view id) {
    return table.find(std::string(id)) != table.end();
}

// Both conditions are needed: more input tokens than the threshold, and a model listed for
// long-context pricing.
bool isLongContext(const PricedUsage& usage) {
    return usage.inputTokens > CodexLongContextPricing::thresholdInputTokens &&
           contains(CodexLongContextPricing::modelIds(), usage.modelId);
}

bool tierIs(const PricedUsage& usage, std::string_view tier) {
    // An absent preference matches no tier.
    return usage.serviceTierPreference && *usage.serviceTierPreference == tier;
}

// An SQL integer operand: SQLite computes with 64-bit integers and falls
// back to floating point when a sum or difference leaves their range.
struct SqlNumber {
    // When `isInteger` is true `integer` holds the value; otherwise `real` does.
    bool isInteger = true;
    std::int64_t integer = 0;
    double real = 0;

    double asReal() const { return isInteger ? static_cast<double>(integer) : real; }
};

SqlNumber sqlSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // INT64_MAX − (−1) overflows, so the result becomes the real difference of the two doubles,
    // about 9.22e18.
    if (__builtin_sub_overflow(a, b, &difference)) {
        return {false, 0, static_cast<double>(a) - static_cast<double>(b)};
    }
    return {true, difference, 0};
}

bool sqlSumIsPositive(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // On overflow the sum is compared as doubles, as SQLite does once it switches to real.
        return static_cast<double>(a) + static_cast<double>(b) > 0;
    }
    return sum > 0;
}

// MAX(x, 0) of SQLite: the integer or the real it compares.
SqlNumber sqlMaxZero(SqlNumber x) {
    if (x.isInteger) {
        return {true, std::max<std::int64_t>(x.integer, 0), 0};
    }
    // A negative real yields the integer 0, the operand MAX picks; a non-negative real is kept.
    return x.real < 0 ? SqlNumber{true, 0, 0} : x;
}

} // namespace

PricedUsage pricedUsage(const UsageEventRecord& event) {
    PricedUsage usage;
    usage.provider = event.provider;
    usage.modelId = event.modelId;
    usage.inputTokens = event.inputTokens;
    usage.cachedInputTokens = event.cachedInputTokens;
    usage.outputTokens = event.outputTokens;
    usage.cacheCreationTokens = event.cacheCreationTokens;
    usage.cacheCreation5mTokens = event.cacheCreation5mTokens;
    usage.cacheCreation1hTokens = event.cacheCreation1hTokens;
    if (event.codexServiceTierPreference) {
        usage.serviceTierPreference = *event.codexServiceTierPreference;
    }
    return usage;
}

CataloguePrices CataloguePrices::load(SQLite::Database& db, StatementCache& statements) {
    CataloguePrices prices;
    auto query = statements.statement(db, "SELECT model_id, input_price_per_million, "
                                          "cached_input_price_per_million, output_price_per_million, "
                                          "cache_creation_price_per_million FROM pricing_catalog");
    while (query->executeStep()) {
        Row row;
        row.modelId = query->getColumn(0).getString();
        row.input = query->getColumn(1).getDouble();
        row.cached = query->getColumn(2).getDouble();
        row.output = query->getColumn(3).getDouble();
        row.cacheCreation = query->getColumn(4).getDouble();
        prices.rows_.push_back(std::move(row));
    }
    // Sorting lets `find` search by binary search.
    std::sort(prices.rows_.begin(), prices.rows_.end(),
              [](const Row& a, const Row& b) { return a.modelId < b.modelId; });
    return prices;
}

const CataloguePrices::Row* CataloguePrices::find(std::string_view modelId) const {
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), modelId,
                                        [](const Row& row, std::string_view id) { return row.modelId < id; });
    // `lower_bound` returns the first row not before the id, so an exact comparison is still
    // needed.
    return found != rows_.end() && found->modelId == modelId ? &*found : nullptr;
}

std::string CataloguePrices::effectiveModelId(const PricedUsage& usage) {
    std::string id(usage.modelId);
    // Only Codex events get tier variants; other providers use their model id unchanged.
    if (usage.provider != "codex") {
        return id;
    }
    // For a model in both tables with tier "flex" the result is id-flex. Long-context usage with
    // tier "priority" keeps the plain id, because long context excludes -fast. Below the
    // threshold, "priority" gives id-fast.
    const bool flex = tierIs(usage, "flex") && contains(CodexFlexMode::multipliers(), usage.modelId);
    if (isLongContext(usage)) {
        return flex ? id + "-flex" : id;
    }
    if (tierIs(usage, "priority") && contains(CodexFastMode::multipliers(), usage.modelId)) {
        return id + "-fast";
    }
    return flex ? id + "-flex" : id;
}

std::optional<double> CataloguePrices::value(const PricedUsage& usage) const {
    const Row* pc = find(effectiveModelId(usage));
    if (pc == nullptr) {
        return std::nullopt;
    }
    // Each line below is one SQL operation of the backfill's formula, in its
    // order; an integer meets a price as a double.
    double value = 0;
    if (usage.provider == "claude") {
        // When the 5-minute and 1-hour counts sum to a positive value they are priced separately.
        // Otherwise all of `cacheCreationTokens` is priced at the 5-minute rate and nothing at the
        // 1-hour rate.
        const bool split = sqlSumIsPositive(usage.cacheCreation5mTokens, usage.cacheCreation1hTokens);
        const auto fiveMinute = split ? usage.cacheCreation5mTokens : usage.cacheCreationTokens;
        const auto oneHour = split ? usage.cacheCreation1hTokens : 0;
        value = static_cast<double>(usage.inputTokens) * pc->input;
        value = value + static_cast<double>(usage.cachedInputTokens) * pc->cached;
        value = value + static_cast<double>(fiveMinute) * pc->cacheCreation;
        // One-hour cache writes cost twice the input price.
        value = value + static_cast<double>(oneHour) * (pc->input * 2.0);
        value = value + static_cast<double>(usage.outputTokens) * pc->output;
    } else {
        const bool longContext = usage.provider == "codex" && isLongContext(usage);
        const double inputMultiplier = longContext ? CodexLongContextPricing::inputMultiplier : 1.0;
        const double outputMultiplier = longContext ? CodexLongContextPricing::outputMultiplier : 1.0;
        // Cached tokens in excess of input give zero uncached tokens, not a negative count.
        const SqlNumber uncached = sqlMaxZero(sqlSubtract(usage.inputTokens, usage.cachedInputTokens));
        // The long-context input multiplier scales cached input as well.
        value = uncached.asReal() * pc->input * inputMultiplier;
        value = value + static_cast<double>(usage.cachedInputTokens) * pc->cached * inputMultiplier;
        value = value + static_cast<double>(usage.outputTokens) * pc->output * outputMultiplier;
    }
    // Catalog prices are per million tokens.
    value = value / 1000000.0;
    // A NaN, such as an infinite price times zero tokens, gives nothing; a finite or infinite
    // value is returned.
    if (std::isnan(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace tb
