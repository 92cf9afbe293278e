#pragma once

#include "core/pricing/LiteLLMEntry.h"

#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

// Pricing operations that write on behalf of a caller: each runs inside the
// caller's write transaction and opens none of their own. Each throws the first
// database error it meets.
namespace PricingService {

// The highest price per million tokens the catalogue takes from the list
// (real models cost at most a few hundred dollars).
inline constexpr double maximumPricePerMillion = 10000.0;

// Upserts every built-in catalogue row; never touches LiteLLM or local rows.
void seedCatalog(SQLite::Database& db);
// The same, stamping every written row with `updatedAt`.
void seedCatalog(SQLite::Database& db, std::string_view updatedAt);

// Recomputes the dollar value of every usage event from the catalogue and
// returns the number of events whose stored value changed.
int backfillAllValues(SQLite::Database& db);

// The backfill after a scan: the same result as backfillAllValues as long as
// only this connection writes events, in time proportional to what it wrote.
// The first call on a connection, and every call after the catalogue's
// prices changed, prices every event; from then on the connection notes the
// events it inserts or rewrites, and later calls price only those.
int backfillWrittenValues(SQLite::Database& db);

// Whether events were written that no backfill has priced yet. Set in the
// same transaction as those events and cleared by either backfill, so it
// survives a stop between an import and its backfill.
bool isBackfillOwed(SQLite::Database& db);

// Copies LiteLLM prices onto every non-local catalogue row the list knows, and
// onto its Codex tier rows, then re-prices all usage when anything changed.
// Returns the number of rows whose prices, limits, source or official flag
// changed; rows merely confirmed get a new fetch time and are not counted.
int applyLiteLLMUpdate(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db);
// The same, with `now` as the fetch and update time of every row it writes.
int applyLiteLLMUpdate(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db, std::string_view now);
// When stored usage names a model that the catalogue lacks and `entries`
// prices, the update above with them; else nothing. For usage imported after
// the list was fetched. Returns the rows changed.
int applyLiteLLMUpdateForUnlistedModels(const std::vector<LiteLLMEntry>& entries, SQLite::Database& db,
                                        std::string_view fetchedAt);

// SQL builders of the backfill, public so that their rules can be tested one
// by one. The effective model id of a usage_events row (the catalogue row that
// prices it), and the long-context multiplier expression yielding `multiplier`
// for long Codex prompts and 1.0 otherwise.
std::string effectiveModelIdSQL();
std::string longContextMultiplierSQL(double multiplier);
// The backfill's query: id, stored value, new value and slot key of every
// event whose value would change (only of the events noted as written, with
// `onlyWritten`).
std::string backfillSQL(bool onlyWritten = false);

} // namespace PricingService
} // namespace tb
