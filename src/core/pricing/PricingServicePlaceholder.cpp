#include "core/pricing/PricingService.h"

// Placeholder until the pricing catalogue lands.
namespace tb::PricingService {
void seedCatalog(SQLite::Database&) {}
void backfillAllValues(SQLite::Database&) {}
} // namespace tb::PricingService
