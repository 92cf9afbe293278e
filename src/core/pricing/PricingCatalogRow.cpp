/*
 * Reads every pricing_catalog row into PricingCatalogRow values in one SELECT ordered by model_id.
 * The two helpers decide how NULL text reads: optionalText keeps NULL as absent for note and
 * fetchedAt, while text turns it into an empty string.
 */
#include "core/pricing/PricingCatalogRow.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace tb {
namespace {

// Keeps NULL distinct from an empty note or timestamp.
std::optional<std::string> optionalText(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

std::string text(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

} // namespace

std::vector<PricingCatalogRow> PricingCatalogRow::loadAll(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT model_id, display_name, input_price_per_million, cached_input_price_per_million, "
            "output_price_per_million, cache_creation_price_per_million, is_official, note, "
            "source_url, updated_at, price_source, fetched_at FROM pricing_catalog ORDER BY model_id");
    std::vector<PricingCatalogRow> rows;
    // Columns are read by position, so their order must match the SELECT list above.
    while (query.executeStep()) {
        PricingCatalogRow row;
        row.modelId = text(query.getColumn(0));
        row.displayName = text(query.getColumn(1));
        row.inputPrice = query.getColumn(2).getDouble();
        row.cachedInputPrice = query.getColumn(3).getDouble();
        row.outputPrice = query.getColumn(4).getDouble();
        row.cacheCreationPrice = query.getColumn(5).getDouble();
        // A NULL is_official reads as integer 0 and so as false; any nonzero value counts as true.
        row.isOfficial = query.getColumn(6).getInt() != 0;
        row.note = optionalText(query.getColumn(7));
        row.sourceUrl = text(query.getColumn(8));
        row.updatedAt = text(query.getColumn(9));
        // Each getColumn call fetches the column afresh; a NULL source becomes "seed".
        row.priceSource = query.getColumn(10).isNull() ? "seed" : query.getColumn(10).getString();
        row.fetchedAt = optionalText(query.getColumn(11));
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tb
