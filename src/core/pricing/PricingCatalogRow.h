#pragma once

#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace tb {

// One catalogue row as the catalogue sheet shows it. Identity: modelId.
struct PricingCatalogRow {
    std::string modelId;
    std::string displayName;
    double inputPrice = 0;
    double cachedInputPrice = 0;
    double outputPrice = 0;
    double cacheCreationPrice = 0;
    bool isOfficial = false;
    std::optional<std::string> note;
    std::string sourceUrl;
    std::string updatedAt;
    // "seed", "litellm" or "local".
    std::string priceSource = "seed";
    std::optional<std::string> fetchedAt;

    bool operator==(const PricingCatalogRow&) const = default;

    // Every catalogue row, ordered by model id. NULL texts read as empty, NULL
    // prices as 0 and a NULL source as "seed".
    static std::vector<PricingCatalogRow> loadAll(SQLite::Database& db);
};

} // namespace tb
