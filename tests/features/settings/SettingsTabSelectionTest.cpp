#include "features/settings/SettingsTabSelection.h"

#include "features/settings/SignalCounter.h"

#include <gtest/gtest.h>
#include <QVariant>

namespace tb {
namespace {

TEST(SettingsTabSelection, RawValuesAreTheSegmentIndices) {
    EXPECT_EQ(settingsTabFromRawValue(0), SettingsTab::general);
    EXPECT_EQ(settingsTabFromRawValue(1), SettingsTab::advanced);
    for (int raw : {-1, 2, 7}) {
        EXPECT_EQ(settingsTabFromRawValue(raw), std::nullopt) << raw;
    }
}

TEST(SettingsTabSelection, StartsOnGeneralAndFollowsTheToolbar) {
    SettingsTabSelection selection;
    tb::test::SignalCounter changed(&selection, &SettingsTabSelection::tabChanged);
    EXPECT_EQ(selection.tab(), SettingsTab::general);

    selection.selectSegment(1);
    EXPECT_EQ(selection.tab(), SettingsTab::advanced);
    EXPECT_EQ(changed.count(), 1);

    // The value already shown: nothing to redraw.
    selection.setTab(SettingsTab::advanced);
    EXPECT_EQ(changed.count(), 1);

    // Any other index keeps the tab and tells the control to go back to it.
    selection.selectSegment(-1);
    EXPECT_EQ(selection.tab(), SettingsTab::advanced);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(selection.tabIndex(), 1);

    selection.setProperty("tab", QVariant(0));
    EXPECT_EQ(selection.tab(), SettingsTab::general);
}

} // namespace
} // namespace tb
