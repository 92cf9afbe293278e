/*
 * Checks that PricingCatalogModel turns each row's price source, official flag and note into a
 * badge, a badge kind, an edit symbol and its help text, formats prices with a locale's separators
 * and fixed decimals, and reads its texts from the active language. Rows go in through setRows and
 * are read back through data() with the model's roles. The global language is set at the start and
 * put back to English at the end so other tests keep their texts.
 */
#include "features/settings/PricingCatalogModel.h"

#include "core/l10n/Language.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tb {
namespace {

// Builds a row whose id is derived from its source and flag, so rows stay distinct while all share
// one display name and one set of prices; for example ("local", true) gives "m-local-official".
PricingCatalogRow catalogRow(std::string source, bool official,
                             std::optional<std::string> note = std::nullopt) {
    PricingCatalogRow row;
    row.modelId = "m-" + source + (official ? "-official" : "");
    row.displayName = "Same name";
    row.inputPrice = 1.5;
    row.cachedInputPrice = 0.125;
    row.outputPrice = 0;
    // A zero cache-creation price is what the loop below expects to read as "—" with the missing
    // flag set.
    row.cacheCreationPrice = 0;
    row.isOfficial = official;
    row.note = std::move(note);
    row.priceSource = std::move(source);
    return row;
}

TEST(PricingCatalogModel, BadgesPricesAndTheEditSymbol) {
    // ActiveLanguage is process-wide, so the English badges are only expected once it is set here.
    ActiveLanguage::set(Language::english);
    PricingCatalogModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.setRows({catalogRow("litellm", true), catalogRow("seed", false), catalogRow("local", true),
                   catalogRow("local", false), catalogRow("", false),
                   catalogRow("local", false, "hand priced")});
    ASSERT_EQ(model.rowCount(), 6);
    struct Case {
        int row;
        const char* badge;
        const char* kind;
        bool edit;
        const char* help;
    };
    // Row 4 has an empty source and is expected to read as SEED. Row 3 gets the default help text,
    // while row 5 shows its own note as the help.
    const Case cases[] = {
        {0, "LIVE", "live", false, nullptr},   {1, "SEED", "seed", false, nullptr},
        {2, "LOCAL", "local", false, nullptr}, {3, "LOCAL", "local", true, "This row was edited locally."},
        {4, "SEED", "seed", false, nullptr},   {5, "LOCAL", "local", true, "hand priced"},
    };
    for (const auto& c : cases) {
        const auto index = model.index(c.row);
        EXPECT_EQ(model.data(index, PricingCatalogModel::badgeRole).toString(), c.badge) << c.row;
        EXPECT_EQ(model.data(index, PricingCatalogModel::badgeKindRole).toString(), c.kind) << c.row;
        EXPECT_EQ(model.data(index, PricingCatalogModel::showsEditSymbolRole).toBool(), c.edit) << c.row;
        // Help is checked only where the edit symbol is expected.
        if (c.help) {
            EXPECT_EQ(model.data(index, PricingCatalogModel::editHelpRole).toString(), c.help) << c.row;
        }
        EXPECT_EQ(model.data(index, PricingCatalogModel::displayNameRole).toString(), "Same name");
        EXPECT_EQ(model.data(index, PricingCatalogModel::cacheCreateRole).toString(), "—");
        EXPECT_TRUE(model.data(index, PricingCatalogModel::cacheCreateMissingRole).toBool());
    }
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The decimals are fixed by the caller: 0 with 3 decimals gives "0.000", and 1234.5 in the US
    // locale is grouped as "1,234.50", while German uses a decimal comma.
    EXPECT_EQ(PricingCatalogModel::formatPrice(1.5, 2, us), "1.50");
    EXPECT_EQ(PricingCatalogModel::formatPrice(0.125, 3, us), "0.125");
    EXPECT_EQ(PricingCatalogModel::formatPrice(0, 3, us), "0.000");
    EXPECT_EQ(PricingCatalogModel::formatPrice(1234.5, 2, us), "1,234.50");
    EXPECT_EQ(PricingCatalogModel::formatPrice(1.5, 2, QLocale(QLocale::German, QLocale::Germany)), "1,50");

    // The rows are not set again, so the new badges and texts are expected to come from the
    // language active when data() and texts() are read.
    ActiveLanguage::set(Language::simplifiedChinese);
    EXPECT_EQ(model.data(model.index(0), PricingCatalogModel::badgeRole).toString(), "实时");
    EXPECT_EQ(model.data(model.index(1), PricingCatalogModel::badgeRole).toString(), "内置");
    EXPECT_EQ(model.texts().value("title").toString(), "价目表");
    EXPECT_EQ(model.texts().value("subtitle").toString(), "美元 / 百万 token");
    ActiveLanguage::set(Language::english);
}

} // namespace
} // namespace tb
