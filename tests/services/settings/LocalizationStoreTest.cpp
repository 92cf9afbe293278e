/*
 * Checks that LocalizationStore reads a stored language code from its settings domain when it is
 * built, makes that language the process-wide ActiveLanguage so L10n texts follow it, and writes
 * the code back on every set. Each test gets a settings file in a fresh temporary directory. The
 * fixture resets the global language afterwards. The tests cover the code and tick getters, both
 * change signals, unrecognised stored values and a second store opened on the same file.
 */
#include "services/settings/LocalizationStore.h"

#include "core/env/SettingsDomain.h"
#include "core/l10n/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

class LocalizationStoreTest : public ::testing::Test {
protected:
    // ActiveLanguage is global, so without this reset a test that ends in Chinese would change the
    // texts every later test expects.
    void TearDown() override { ActiveLanguage::set(Language::english); }

    test::TempDir dir;
    // Declared after dir because members initialise in declaration order and the path needs the
    // directory to exist.
    std::shared_ptr<SettingsDomain> defaults = SettingsDomain::atPath(dir / "defaults.json");
};

TEST_F(LocalizationStoreTest, NothingStoredLeavesTheChoiceOpenAndTextsEnglish) {
    LocalizationStore store(defaults);
    EXPECT_EQ(store.language(), std::nullopt);
    EXPECT_EQ(store.languageCode(), QString());
    // The tick counter starts at zero and grows by one on each set call.
    EXPECT_EQ(store.tickForceRedraw(), 0);
    EXPECT_EQ(L10n::activityStreakDays(3), "3 days");
}

TEST_F(LocalizationStoreTest, StoredChineseMakesTextsChinese) {
    defaults->set(LocalizationStore::userDefaultsKey, "zh-Hans");
    LocalizationStore store(defaults);
    EXPECT_EQ(store.language(), Language::simplifiedChinese);
    EXPECT_EQ(store.languageCode(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(L10n::activityStreakDays(3), "3 天");
}

TEST_F(LocalizationStoreTest, UnknownStoredTextsAreIgnored) {
    // "zh" shows that only the full "zh-Hans" code is accepted, and the number shows that a
    // non-text value is ignored too.
    for (nlohmann::json stored : {nlohmann::json("fr"), nlohmann::json("zh"), nlohmann::json(1)}) {
        defaults->set(LocalizationStore::userDefaultsKey, stored);
        LocalizationStore store(defaults);
        EXPECT_EQ(store.language(), std::nullopt) << stored.dump();
        EXPECT_EQ(ActiveLanguage::get(), Language::english);
        // The ignored value is neither removed nor overwritten.
        EXPECT_EQ(defaults->object(LocalizationStore::userDefaultsKey), stored);
    }
}

TEST_F(LocalizationStoreTest, SetActivatesTicksAndStoresEvenWhenUnchanged) {
    LocalizationStore store(defaults);
    int languageSignals = 0;
    int tickSignals = 0;
    QObject::connect(&store, &LocalizationStore::languageChanged, [&] { ++languageSignals; });
    QObject::connect(&store, &LocalizationStore::tickForceRedrawChanged, [&] { ++tickSignals; });

    store.set(Language::simplifiedChinese);
    EXPECT_EQ(store.language(), Language::simplifiedChinese);
    EXPECT_EQ(ActiveLanguage::get(), Language::simplifiedChinese);
    EXPECT_EQ(store.tickForceRedraw(), 1);
    EXPECT_EQ(defaults->stringValue(LocalizationStore::userDefaultsKey), "zh-Hans");

    // Removing the key makes the second write visible even though the language does not change.
    defaults->remove(LocalizationStore::userDefaultsKey);
    store.set(Language::simplifiedChinese);
    EXPECT_EQ(store.tickForceRedraw(), 2);
    EXPECT_EQ(defaults->stringValue(LocalizationStore::userDefaultsKey), "zh-Hans");
    // Both signals fire on every set, so two calls give two of each whether or not the language
    // changed.
    EXPECT_EQ(languageSignals, 2);
    EXPECT_EQ(tickSignals, 2);

    store.set(Language::english);
    EXPECT_EQ(store.tickForceRedraw(), 3);
    EXPECT_EQ(defaults->stringValue(LocalizationStore::userDefaultsKey), "en");
    EXPECT_EQ(L10n::activityStreakDays(3), "3 days");

    // The choice survives into the next launch's store.
    store.set(Language::simplifiedChinese);
    // The global is reset first, so the new store can only reach Chinese by reading the stored
    // code.
    ActiveLanguage::set(Language::english);
    LocalizationStore relaunched(SettingsDomain::atPath(dir / "defaults.json"));
    EXPECT_EQ(relaunched.language(), Language::simplifiedChinese);
    EXPECT_EQ(ActiveLanguage::get(), Language::simplifiedChinese);
}

} // namespace
} // namespace tb
