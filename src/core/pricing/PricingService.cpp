#include "core/pricing/PricingService.h"

#include "core/models/ISO8601.h"
#include "core/pricing/CodexFastMode.h"
#include "core/pricing/CodexFlexMode.h"
#include "core/pricing/CodexLongContextPricing.h"
#include "core/pricing/PricingSeed.h"
#include "core/storage/UsageEventSlots.h"

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tb::PricingService {
namespace {

std::string nowText() {
    return ISO8601::fractional.format(std::chrono::system_clock::now());
}

// ('a','b',...) of a constant table's ids, sorted ascending. The ids are the
// program's own, never outside input.
template <typename Ids> std::string sqlList(const Ids& ids) {
    std::set<std::string> sorted;
    for (const auto& id : ids) {
        if constexpr (requires { id.first; }) {
            sorted.insert(id.first);
        } else {
            sorted.insert(id);
        }
    }
    std::string list = "(";
    for (const auto& id : sorted) {
        if (list.size() > 1) {
            list += ",";
        }
        list += "'" + id + "'";
    }
    return list + ")";
}

std::string longContextCondition() {
    return "usage_events.input_tokens > " + std::to_string(CodexLongContextPricing::thresholdInputTokens) +
           " AND usage_events.model_id IN " + sqlList(CodexLongContextPricing::modelIds());
}

constexpr const char* seedSQL =
    "INSERT INTO pricing_catalog (model_id, display_name, input_price_per_million, "
    "cached_input_price_per_million, output_price_per_million, cache_creation_price_per_million, "
    "effective_model_id, is_official, note, source_url, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(model_id) DO UPDATE SET display_name = excluded.display_name, "
    "input_price_per_million = excluded.input_price_per_million, "
    "cached_input_price_per_million = excluded.cached_input_price_per_million, "
    "output_price_per_million = excluded.output_price_per_million, "
    "cache_creation_price_per_million = excluded.cache_creation_price_per_million, "
    "effective_model_id = excluded.effective_model_id, is_official = excluded.is_official, "
    "note = excluded.note, source_url = excluded.source_url, updated_at = excluded.updated_at "
    "WHERE pricing_catalog.price_source = 'seed'";

constexpr const char* candidateIdsSQL = "SELECT model_id FROM pricing_catalog WHERE price_source != 'local'";
// A row for a model only the list knows; its prices follow in the update.
constexpr const char* listRowInsertSQL =
    "INSERT INTO pricing_catalog (model_id, display_name, input_price_per_million, "
    "cached_input_price_per_million, output_price_per_million, cache_creation_price_per_million, "
    "effective_model_id, is_official, updated_at, price_source) VALUES (?1, ?1, 0, 0, 0, 0, ?1, 1, ?2, "
    "'litellm')";
constexpr const char* cachedPriceSQL =
    "SELECT cached_input_price_per_million FROM pricing_catalog WHERE model_id = ?";

constexpr const char* baseUpdateSQL =
    "UPDATE pricing_catalog SET input_price_per_million = ?, cached_input_price_per_million = ?, "
    "output_price_per_million = ?, cache_creation_price_per_million = ?, "
    "above_200k_input_price_per_million = ?, above_200k_output_price_per_million = ?, "
    "max_input_tokens = ?, max_output_tokens = ?, "
    "price_source = 'litellm', fetched_at = ?, updated_at = ?, is_official = 1 "
    "WHERE model_id = ? AND price_source != 'local'";
constexpr const char* tierUpdateSQL =
    "UPDATE pricing_catalog SET input_price_per_million = ?, cached_input_price_per_million = ?, "
    "output_price_per_million = ?, cache_creation_price_per_million = ?, "
    "above_200k_input_price_per_million = ?, above_200k_output_price_per_million = ?, "
    "max_input_tokens = ?, max_output_tokens = ?, "
    "price_source = 'litellm', fetched_at = ?, updated_at = ? "
    "WHERE model_id = ? AND price_source != 'local'";

// Whether the update of a row would change what it prices with: its eight
// values, its source, and (for a base row) its official flag. The fetch and
// update times alone do not count as a change.
constexpr const char* baseDiffersSQL =
    "SELECT 1 FROM pricing_catalog WHERE model_id = ? AND price_source != 'local' AND NOT ("
    "input_price_per_million IS ? AND cached_input_price_per_million IS ? AND output_price_per_million IS ? "
    "AND cache_creation_price_per_million IS ? AND above_200k_input_price_per_million IS ? "
    "AND above_200k_output_price_per_million IS ? AND max_input_tokens IS ? AND max_output_tokens IS ? "
    "AND price_source = 'litellm' AND is_official = 1)";
constexpr const char* tierDiffersSQL =
    "SELECT 1 FROM pricing_catalog WHERE model_id = ? AND price_source != 'local' AND NOT ("
    "input_price_per_million IS ? AND cached_input_price_per_million IS ? AND output_price_per_million IS ? "
    "AND cache_creation_price_per_million IS ? AND above_200k_input_price_per_million IS ? "
    "AND above_200k_output_price_per_million IS ? AND max_input_tokens IS ? AND max_output_tokens IS ? "
    "AND price_source = 'litellm')";

// The models stored usage names that have no catalogue row.
std::vector<std::string> modelsMissingFromCatalog(SQLite::Database& db) {
    const char* const missingSQL =
        UsageEventSlots::exists(db) ? "SELECT DISTINCT model_id FROM usage_event_slots WHERE model_id NOT IN "
                                      "(SELECT model_id FROM pricing_catalog)"
                                    : "SELECT DISTINCT model_id FROM usage_events WHERE model_id NOT IN "
                                      "(SELECT model_id FROM pricing_catalog)";
    std::vector<std::string> missing;
    SQLite::Statement query(db, missingSQL);
    while (query.executeStep()) {
        missing.push_back(query.getColumn(0).getString());
    }
    return missing;
}

// A LiteLLM cost per token as a price per million tokens. The list is outside
// input: a negative cost, one whose price would not be a finite number, or one
// above any real model's price by orders of magnitude is treated as absent, so
// that no NaN or infinity reaches the catalogue and, through the value
// backfill, the events and their sums.
std::optional<double> perMillion(std::optional<double> cost) {
    if (!cost || !(*cost >= 0)) {
        return std::nullopt;
    }
    const double price = *cost * 1000000.0;
    if (!std::isfinite(price) || price > maximumPricePerMillion) {
        return std::nullopt;
    }
    return price;
}

// List rows whose prices an earlier copy accepted beyond that bound go back
// to the built-in prices, so that the seed below rewrites them.
constexpr const char* insaneRowsToSeedSQL =
    "UPDATE pricing_catalog SET price_source = 'seed' WHERE price_source = 'litellm' AND NOT ("
    "input_price_per_million BETWEEN 0 AND ?1 AND cached_input_price_per_million BETWEEN 0 AND ?1 "
    "AND output_price_per_million BETWEEN 0 AND ?1 AND cache_creation_price_per_million BETWEEN 0 AND ?1 "
    "AND COALESCE(above_200k_input_price_per_million BETWEEN 0 AND ?1, 1) "
    "AND COALESCE(above_200k_output_price_per_million BETWEEN 0 AND ?1, 1))";

struct CatalogPrices {
    double input = 0;
    double cached = 0;
    double output = 0;
    double cacheCreation = 0;
    std::optional<double> above200kInput;
    std::optional<double> above200kOutput;
    std::optional<std::int64_t> maxInputTokens;
    std::optional<std::int64_t> maxOutputTokens;
};

// The prices of a tier row, or nothing when multiplying overflows.
std::optional<CatalogPrices> scaled(const CatalogPrices& base, double multiplier) {
    bool finite = true;
    auto times = [&](double price) {
        const double product = price * multiplier;
        finite = finite && std::isfinite(product);
        return product;
    };
    CatalogPrices tier = base;
    tier.input = times(base.input);
    tier.cached = times(base.cached);
    tier.output = times(base.output);
    tier.cacheCreation = times(base.cacheCreation);
    if (base.above200kInput) {
        tier.above200kInput = times(*base.above200kInput);
    }
    if (base.above200kOutput) {
        tier.above200kOutput = times(*base.above200kOutput);
    }
    if (!finite) {
        return std::nullopt;
    }
    return tier;
}

template <typename T>
void bindOptional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

// Binds the eight values from `first` on.
void bindPrices(SQLite::Statement& statement, int first, const CatalogPrices& prices) {
    statement.bind(first, prices.input);
    statement.bind(first + 1, prices.cached);
    statement.bind(first + 2, prices.output);
    statement.bind(first + 3, prices.cacheCreation);
    bindOptional(statement, first + 4, prices.above200kInput);
    bindOptional(statement, first + 5, prices.above200kOutput);
    bindOptional(statement, first + 6, prices.maxInputTokens);
    bindOptional(statement, first + 7, prices.maxOutputTokens);
}

class RowUpdater {
public:
    RowUpdater(SQLite::Database& db, const char* updateSQL, const char* differsSQL, std::string_view now)
        : update_(db, updateSQL), differs_(db, differsSQL), now_(now) {}

    // Writes the prices onto the row; 1 when that changed what it prices with.
    int apply(const std::string& modelId, const CatalogPrices& prices) {
        differs_.reset();
        differs_.bind(1, modelId);
        bindPrices(differs_, 2, prices);
        const int changed = differs_.executeStep() ? 1 : 0;
        differs_.reset();

        update_.reset();
        bindPrices(update_, 1, prices);
        update_.bind(9, now_);
        update_.bind(10, now_);
        update_.bind(11, modelId);
        update_.exec();
        update_.reset();
        return changed;
    }

private:
    SQLite::Statement update_;
    SQLite::Statement differs_;
    std::string now_;
};

} // namespace

void seedCatalog(SQLite::Database& db) {
    seedCatalog(db, nowText());
}

void seedCatalog(SQLite::Database& db, std::string_view updatedAt) {
    SQLite::Statement insane(db, insaneRowsToSeedSQL);
    insane.bind(1, maximumPricePerMillion);
    insane.exec();
    SQLite::Statement upsert(db, seedSQL);
    const std::string time(updatedAt);
    for (const PricingEntry& entry : PricingSeed::entries()) {
        upsert.reset();
        upsert.bind(1, entry.modelId);
        upsert.bind(2, entry.displayName);
        upsert.bind(3, entry.inputPricePerMillion);
        upsert.bind(4, entry.cachedInputPricePerMillion);
        upsert.bind(5, entry.outputPricePerMillion);
        upsert.bind(6, entry.cacheCreationPricePerMillion);
        upsert.bind(7, entry.effectiveModelId);
        upsert.bind(8, entry.isOfficial ? 1 : 0);
        bindOptional(upsert, 9, entry.note);
        upsert.bind(10, entry.sourceUrl);
        upsert.bind(11, time);
        upsert.exec();
    }
}

std::string effectiveModelIdSQL() {
    const std::string fast = sqlList(CodexFastMode::multipliers());
    const std::string flex = sqlList(CodexFlexMode::multipliers());
    const std::string longContext = longContextCondition();
    const std::string tier = "usage_events.codex_service_tier_preference";
    std::string sql = "CASE WHEN usage_events.provider = 'codex' THEN CASE";
    sql += " WHEN " + longContext + " AND " + tier + " = 'flex' AND usage_events.model_id IN " + flex;
    sql += " THEN usage_events.model_id || '-flex'";
    sql += " WHEN " + longContext + " THEN usage_events.model_id";
    sql += " WHEN " + tier + " = 'priority' AND usage_events.model_id IN " + fast;
    sql += " THEN usage_events.model_id || '-fast'";
    sql += " WHEN " + tier + " = 'flex' AND usage_events.model_id IN " + flex;
    sql += " THEN usage_events.model_id || '-flex'";
    sql += " WHEN " + tier + " = 'default' THEN usage_events.model_id";
    sql += " ELSE usage_events.model_id END";
    sql += " ELSE usage_events.model_id END";
    return sql;
}

std::string longContextMultiplierSQL(double multiplier) {
    return "(CASE WHEN usage_events.provider = 'codex' AND " + longContextCondition() + " THEN " +
           PricingSeed::multiplierText(multiplier) + " ELSE 1.0 END)";
}

std::string backfillSQL(bool onlyWritten) {
    const std::string effective = effectiveModelIdSQL();
    const std::string inputMultiplier = longContextMultiplierSQL(CodexLongContextPricing::inputMultiplier);
    const std::string outputMultiplier = longContextMultiplierSQL(CodexLongContextPricing::outputMultiplier);
    const std::string hasSplit =
        "usage_events.cache_creation_5m_tokens + usage_events.cache_creation_1h_tokens > 0";

    std::string claude = "(usage_events.input_tokens * pc.input_price_per_million";
    claude += " + usage_events.cached_input_tokens * pc.cached_input_price_per_million";
    claude += " + (CASE WHEN " + hasSplit + " THEN usage_events.cache_creation_5m_tokens";
    claude += " ELSE usage_events.cache_creation_tokens END) * pc.cache_creation_price_per_million";
    claude += " + (CASE WHEN " + hasSplit + " THEN usage_events.cache_creation_1h_tokens ELSE 0 END)";
    claude += " * (pc.input_price_per_million * 2.0)";
    claude += " + usage_events.output_tokens * pc.output_price_per_million) / 1000000.0";

    std::string other = "(MAX(usage_events.input_tokens - usage_events.cached_input_tokens, 0)";
    other += " * pc.input_price_per_million * " + inputMultiplier;
    other += " + usage_events.cached_input_tokens * pc.cached_input_price_per_million * " + inputMultiplier;
    other += " + usage_events.output_tokens * pc.output_price_per_million * " + outputMultiplier;
    other += ") / 1000000.0";

    const std::string value =
        "(CASE usage_events.provider WHEN 'claude' THEN " + claude + " ELSE " + other + " END)";
    // The catalogue row is joined once per event (an event without one keeps
    // its value), and only the events whose value would change come back:
    // re-pricing after every scan then writes nothing it need not.
    std::string sql = "SELECT usage_events.id, usage_events.value_usd, " + value + ", ";
    sql += UsageEventSlots::slotSQL("usage_events");
    sql += ", usage_events.provider, usage_events.model_id, usage_events.session_id";
    sql += " FROM usage_events CROSS JOIN pricing_catalog pc WHERE pc.model_id = " + effective;
    sql += " AND usage_events.value_usd IS NOT " + value;
    if (onlyWritten) {
        sql += " AND usage_events.id IN (SELECT id FROM temp.unpriced_events)";
    }
    return sql;
}

namespace {

bool tracksUnpriced(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = "
                                "'unpriced_events'");
    return query.executeStep();
}

// The catalogue's prices as one text, to tell whether they changed since the
// events were last priced, by whatever path.
std::string pricesFingerprint(SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT group_concat(row, ';') FROM (SELECT model_id || ':' || "
                            "quote(input_price_per_million) || ':' || quote(cached_input_price_per_million) "
                            "|| ':' || quote(cache_creation_price_per_million) || ':' || "
                            "quote(output_price_per_million) AS row FROM pricing_catalog ORDER BY model_id)");
    return query.executeStep() && !query.getColumn(0).isNull() ? query.getColumn(0).getString()
                                                               : std::string();
}

std::optional<std::string> pricedFingerprint(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT fingerprint FROM temp.priced_catalogue");
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return query.getColumn(0).getString();
}

// From here on this connection notes every event it inserts or rewrites, so
// that the next backfill after a scan prices only those, as long as the
// prices stay those of this full backfill. Temporary objects live and die
// with the connection: a new connection starts with a full backfill again.
void trackUnpriced(SQLite::Database& db) {
    db.exec("CREATE TEMP TABLE IF NOT EXISTS unpriced_events (id INTEGER PRIMARY KEY)");
    db.exec("CREATE TEMP TABLE IF NOT EXISTS priced_catalogue (fingerprint TEXT NOT NULL)");
    db.exec(
        "CREATE TEMP TRIGGER IF NOT EXISTS unpriced_events_after_insert AFTER INSERT ON main.usage_events "
        "BEGIN INSERT OR IGNORE INTO unpriced_events (id) VALUES (NEW.id); END");
    db.exec(
        "CREATE TEMP TRIGGER IF NOT EXISTS unpriced_events_after_update AFTER UPDATE ON main.usage_events "
        "BEGIN INSERT OR IGNORE INTO unpriced_events (id) VALUES (NEW.id); END");
}

// After a full backfill: every event is priced at today's prices.
void markAllPriced(SQLite::Database& db) {
    db.exec("DELETE FROM temp.unpriced_events");
    db.exec("DELETE FROM temp.priced_catalogue");
    SQLite::Statement insert(db, "INSERT INTO temp.priced_catalogue (fingerprint) VALUES (?)");
    insert.bind(1, pricesFingerprint(db));
    insert.exec();
}

bool hasOwedTable(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'value_backfill_owed'");
    return query.executeStep();
}

// Once every event is priced, nothing is owed (not while the migrations that
// come before the table run).
void settleOwed(SQLite::Database& db) {
    if (hasOwedTable(db)) {
        db.exec("DELETE FROM value_backfill_owed");
    }
}

int backfillChanges(SQLite::Database& db, bool onlyUnpriced);

int backfill(SQLite::Database& db, bool onlyUnpriced) {
    const int changed = backfillChanges(db, onlyUnpriced);
    settleOwed(db);
    return changed;
}

int backfillChanges(SQLite::Database& db, bool onlyUnpriced) {
    struct Change {
        std::int64_t id;
        std::optional<double> value;
    };
    using SlotKey = std::tuple<std::string, std::string, std::string, std::string>;
    std::vector<Change> changes;
    std::map<SlotKey, double> slotDeltas;
    {
        SQLite::Statement changed(db, backfillSQL(onlyUnpriced));
        SlotKey key;
        double* delta = nullptr;
        while (changed.executeStep()) {
            const SQLite::Column newValue = changed.getColumn(2);
            if (newValue.isNull()) {
                // Storing it fails on the column's NOT NULL, as it always has.
                changes.push_back({changed.getColumn(0).getInt64(), std::nullopt});
                continue;
            }
            const double value = newValue.getDouble();
            if (!std::isfinite(value)) {
                // Never stored: the event keeps its value until a sane price.
                continue;
            }
            changes.push_back({changed.getColumn(0).getInt64(), value});
            // Events come in runs of one slot.
            SlotKey row{changed.getColumn(3).getString(), changed.getColumn(4).getString(),
                        changed.getColumn(5).getString(), changed.getColumn(6).getString()};
            if (delta == nullptr || row != key) {
                key = std::move(row);
                delta = &slotDeltas[key];
            }
            *delta += value - changed.getColumn(1).getDouble();
        }
    }
    if (changes.empty()) {
        return 0;
    }

    // One correction per slot instead of one trigger run per event.
    const bool slots = UsageEventSlots::exists(db);
    if (slots) {
        UsageEventSlots::pauseTriggers(db);
    }
    {
        SQLite::Statement update(db, "UPDATE usage_events SET value_usd = ? WHERE id = ?");
        for (const Change& change : changes) {
            update.reset();
            if (change.value) {
                update.bind(1, *change.value);
            } else {
                update.bind(1);
            }
            update.bind(2, change.id);
            update.exec();
        }
    }
    if (slots) {
        UsageEventSlots::ValueCorrection correction(db);
        std::vector<UsageEventSlots::ValueCorrection::SlotKey> unmovable;
        for (const auto& [slot, delta] : slotDeltas) {
            if (std::isfinite(delta)) {
                correction.add(std::get<0>(slot), std::get<1>(slot), std::get<2>(slot), std::get<3>(slot),
                               delta);
            } else {
                // An infinite value an earlier copy stored: a difference
                // from it is no number to move the sums by.
                unmovable.push_back(slot);
            }
        }
        correction.resum(unmovable);
        UsageEventSlots::resumeTriggers(db);
    }
    return static_cast<int>(changes.size());
}

} // namespace

int backfillAllValues(SQLite::Database& db) {
    const int changed = backfill(db, false);
    if (tracksUnpriced(db)) {
        markAllPriced(db);
    }
    return changed;
}

bool isBackfillOwed(SQLite::Database& db) {
    if (!hasOwedTable(db)) {
        return false;
    }
    SQLite::Statement query(db, "SELECT 1 FROM value_backfill_owed");
    return query.executeStep();
}

int backfillWrittenValues(SQLite::Database& db) {
    if (!tracksUnpriced(db) || pricedFingerprint(db) != pricesFingerprint(db)) {
        // Nothing says what was written before, or the prices moved: every
        // event, once.
        const int changed = backfill(db, false);
        trackUnpriced(db);
        markAllPriced(db);
        return changed;
    }
    const int changed = backfill(db, true);
    // The backfill's own rewrites were noted too; they are priced now.
    db.exec("DELETE FROM temp.unpriced_events");
    return changed;
}

int applyLiteLLMUpdateForUnlistedModels(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db,
                                        std::string_view fetchedAt) {
    const std::vector<std::string> missing = modelsMissingFromCatalog(db);
    if (missing.empty()) {
        return 0;
    }
    std::set<std::string_view> listed;
    for (const LiteLLMEntry& entry : entries) {
        if (!perMillion(entry.inputCostPerToken) || !perMillion(entry.outputCostPerToken)) {
            continue;
        }
        listed.insert(entry.modelId);
        if (auto slash = entry.modelId.find('/'); slash != std::string::npos) {
            listed.insert(std::string_view(entry.modelId).substr(slash + 1));
        }
    }
    for (const std::string& modelId : missing) {
        if (listed.count(modelId) != 0) {
            return applyLiteLLMUpdate(entries, db, fetchedAt);
        }
    }
    return 0;
}

int applyLiteLLMUpdate(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db) {
    return applyLiteLLMUpdate(entries, db, nowText());
}

int applyLiteLLMUpdate(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db, std::string_view now) {
    // Sorted, so that a tier row the list also names by its own id ends the
    // same way on every run: its own entry is applied after its base model's.
    std::set<std::string> candidates;
    {
        SQLite::Statement query(db, candidateIdsSQL);
        while (query.executeStep()) {
            candidates.insert(query.getColumn(0).getString());
        }
    }

    // A bare key always wins over a prefixed alias; among aliases of one
    // model, the first in list order wins.
    std::unordered_map<std::string, const LiteLLMEntry*> lookup;
    lookup.reserve(entries.size() * 2);
    for (const LiteLLMEntry& entry : entries) {
        lookup[entry.modelId] = &entry;
        if (auto slash = entry.modelId.find('/'); slash != std::string::npos) {
            lookup.try_emplace(entry.modelId.substr(slash + 1), &entry);
        }
    }

    // A model that stored usage names and the catalogue lacks would stay
    // priced at nothing for ever: when the list prices it, it gets a row of
    // its own, from the list like the rows updated below.
    {
        SQLite::Statement insert(db, listRowInsertSQL);
        for (const std::string& modelId : modelsMissingFromCatalog(db)) {
            auto found = lookup.find(modelId);
            if (found == lookup.end() || !perMillion(found->second->inputCostPerToken) ||
                !perMillion(found->second->outputCostPerToken)) {
                continue;
            }
            insert.reset();
            insert.bind(1, modelId);
            insert.bind(2, std::string(now));
            insert.exec();
            candidates.insert(modelId);
        }
    }

    SQLite::Statement cachedPrice(db, cachedPriceSQL);
    RowUpdater baseRows(db, baseUpdateSQL, baseDiffersSQL, now);
    RowUpdater tierRows(db, tierUpdateSQL, tierDiffersSQL, now);
    int changed = 0;
    for (const std::string& modelId : candidates) {
        auto found = lookup.find(modelId);
        if (found == lookup.end()) {
            continue;
        }
        const LiteLLMEntry& entry = *found->second;
        const auto input = perMillion(entry.inputCostPerToken);
        const auto output = perMillion(entry.outputCostPerToken);
        if (!input || !output) {
            continue;
        }

        CatalogPrices prices;
        prices.input = *input;
        prices.output = *output;
        if (auto cached = perMillion(entry.cacheReadInputTokenCost)) {
            prices.cached = *cached;
        } else {
            cachedPrice.reset();
            cachedPrice.bind(1, modelId);
            if (cachedPrice.executeStep() && !cachedPrice.getColumn(0).isNull()) {
                prices.cached = cachedPrice.getColumn(0).getDouble();
            }
            cachedPrice.reset();
        }
        prices.cacheCreation = perMillion(entry.cacheCreationInputTokenCost).value_or(0.0);
        prices.above200kInput = perMillion(entry.inputCostAbove200kTokens);
        prices.above200kOutput = perMillion(entry.outputCostAbove200kTokens);
        prices.maxInputTokens = entry.maxInputTokens;
        prices.maxOutputTokens = entry.maxOutputTokens;
        changed += baseRows.apply(modelId, prices);

        for (const auto& [table, suffix] : {std::pair{&CodexFastMode::multipliers(), "-fast"},
                                            std::pair{&CodexFlexMode::multipliers(), "-flex"}}) {
            auto multiplier = table->find(modelId);
            if (multiplier == table->end()) {
                continue;
            }
            if (auto tier = scaled(prices, multiplier->second)) {
                changed += tierRows.apply(modelId + suffix, *tier);
            }
        }
    }

    if (changed > 0) {
        backfillAllValues(db);
    }
    return changed;
}

} // namespace tb::PricingService
