#pragma once

namespace SQLite {
class Database;
}

namespace tb {

// Pricing operations that write on behalf of a caller: each runs inside the
// caller's write transaction and opens none of its own. Each throws the first
// database error it meets.
namespace PricingService {

// Upserts every built-in catalogue row; never touches LiteLLM or local rows.
void seedCatalog(SQLite::Database& db);

// Recomputes the dollar value of every usage event from the catalogue.
void backfillAllValues(SQLite::Database& db);

} // namespace PricingService
} // namespace tb
