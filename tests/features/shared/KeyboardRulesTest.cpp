/*
 * Table-driven checks of KeyboardRules' pure functions: moving between segments, moving a list row
 * by one or a page, picking tabs by Ctrl shortcuts, choosing what a key does to a disclosure row,
 * and the scroll offsets that reveal an item or page a view. Each test walks a table of cases and
 * names the case with SCOPED_TRACE, so a failure reports which row broke. An expected -1 means the
 * key does nothing and the caller keeps its current index.
 */
#include "features/shared/KeyboardRules.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(KeyboardRulesTest, ArrowsHomeAndEndMoveTheSegmentAndStopAtTheEnds) {
    struct Case {
        int key;
        int current;
        int count;
        int expected;
    };
    // Up and Down act as Left and Right, and a move past either end stays there: Right from 2 of 3
    // gives 2. An out-of-range current is pulled into range first, so Right from 7 of 3 gives 2
    // and Left from -1 gives 0. With no segments (count 0), or a key outside the arrows, Home and
    // End, the answer is -1.
    const Case cases[] = {
        {Qt::Key_Right, 0, 3, 1},  {Qt::Key_Down, 1, 3, 2},  {Qt::Key_Right, 2, 3, 2},
        {Qt::Key_Left, 2, 3, 1},   {Qt::Key_Up, 1, 3, 0},    {Qt::Key_Left, 0, 3, 0},
        {Qt::Key_Home, 2, 3, 0},   {Qt::Key_End, 0, 3, 2},   {Qt::Key_End, 0, 1, 0},
        {Qt::Key_Space, 1, 3, -1}, {Qt::Key_Tab, 1, 3, -1},  {Qt::Key_Right, 0, 0, -1},
        {Qt::Key_Right, 7, 3, 2},  {Qt::Key_Left, -1, 3, 0},
    };
    for (const auto& c : cases) {
        // The trace prints the key as its raw Qt code.
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.current << " of " << c.count);
        EXPECT_EQ(KeyboardRules::segmentForKey(c.key, c.current, c.count), c.expected);
    }
}

// A page is the last argument of rowForKey, 3 here: Page Down from 1 of 5 gives 4, and from 3
// gives 6, clamped to the last row, 4. Page Up from 4 gives 1, and from 1 stops at 0. A current of
// -1, no row chosen yet, sends Down and Up to 0 and End to 4. Left, Right and Space are not list
// keys.
TEST(KeyboardRulesTest, ListKeysMoveTheRowByOneAPageOrToAnEndAndStopThere) {
    struct Case {
        int key;
        int current;
        int count;
        int expected;
    };
    // Pages of 3 rows.
    const Case cases[] = {
        {Qt::Key_Down, 0, 5, 1},     {Qt::Key_Down, 4, 5, 4},   {Qt::Key_Up, 2, 5, 1},
        {Qt::Key_Up, 0, 5, 0},       {Qt::Key_PageDown, 1, 5, 4}, {Qt::Key_PageDown, 3, 5, 4},
        {Qt::Key_PageUp, 4, 5, 1},   {Qt::Key_PageUp, 1, 5, 0}, {Qt::Key_Home, 3, 5, 0},
        {Qt::Key_End, 1, 5, 4},      {Qt::Key_Down, -1, 5, 0},  {Qt::Key_Up, -1, 5, 0},
        {Qt::Key_End, -1, 5, 4},     {Qt::Key_Down, 0, 0, -1},  {Qt::Key_Right, 1, 5, -1},
        {Qt::Key_Space, 1, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.current << " of " << c.count);
        EXPECT_EQ(KeyboardRules::rowForKey(c.key, c.current, c.count, 3), c.expected);
    }
    // movesInList agrees with rowForKey on which keys a list handles.
    EXPECT_TRUE(KeyboardRules::movesInList(Qt::Key_PageDown));
    EXPECT_FALSE(KeyboardRules::movesInList(Qt::Key_Left));
}

// Every case uses 3 tabs. Ctrl with a digit picks tab digit minus one, -1 when that tab is current
// or does not exist. Ctrl+Page Down from the last tab wraps to 0, and Ctrl+Page Up from 0 wraps to
// 2. The keypad flag beside Ctrl still counts, while Shift added, no Ctrl, or Alt alone gives -1.
TEST(KeyboardRulesTest, TabShortcutsPickByNumberAndWrapByPage) {
    // Modifiers travel as plain ints, so flags combine with | as in the cases below.
    const int ctrl = Qt::ControlModifier;
    struct Case {
        int key;
        int modifiers;
        int current;
        int expected;
    };
    const Case cases[] = {
        {Qt::Key_2, ctrl, 0, 1},
        {Qt::Key_3, ctrl, 0, 2},
        {Qt::Key_1, ctrl, 0, -1}, // already there
        {Qt::Key_4, ctrl, 0, -1}, // no fourth tab
        {Qt::Key_PageDown, ctrl, 0, 1},
        {Qt::Key_PageDown, ctrl, 2, 0},
        {Qt::Key_PageUp, ctrl, 0, 2},
        {Qt::Key_PageUp, ctrl, 2, 1},
        {Qt::Key_PageDown, ctrl | Qt::KeypadModifier, 1, 2},
        {Qt::Key_2, 0, 0, -1},
        {Qt::Key_2, ctrl | Qt::ShiftModifier, 0, -1},
        {Qt::Key_PageDown, Qt::AltModifier, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "key " << c.key << " modifiers " << c.modifiers << " from " << c.current);
        EXPECT_EQ(KeyboardRules::tabForShortcut(c.key, c.modifiers, c.current, 3), c.expected);
    }
}

TEST(KeyboardRulesTest, DisclosureRowsToggleWithEnterAndSpaceAndFollowTheArrows) {
    using K = KeyboardRules;
    struct Case {
        int key;
        bool expandable;
        bool expanded;
        int expected;
    };
    // Return, Enter and Space toggle an expandable row whatever its state. Right only expands a
    // collapsed row and Left only collapses an expanded one; the other direction is NoAction. A
    // row that cannot expand is activated by Return or Space, and arrows do nothing to it. Escape
    // is NoAction here because dismissing is asked separately below.
    const Case cases[] = {
        {Qt::Key_Return, true, false, K::Toggle},    {Qt::Key_Enter, true, true, K::Toggle},
        {Qt::Key_Space, true, true, K::Toggle},      {Qt::Key_Right, true, false, K::Expand},
        {Qt::Key_Right, true, true, K::NoAction},    {Qt::Key_Left, true, true, K::Collapse},
        {Qt::Key_Left, true, false, K::NoAction},    {Qt::Key_Down, true, false, K::NoAction},
        {Qt::Key_Return, false, false, K::Activate}, {Qt::Key_Space, false, false, K::Activate},
        {Qt::Key_Right, false, false, K::NoAction},  {Qt::Key_Escape, true, true, K::NoAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "key " << c.key << " expandable " << c.expandable << " expanded " << c.expanded);
        EXPECT_EQ(KeyboardRules::disclosureForKey(c.key, c.expandable, c.expanded), c.expected);
    }
    EXPECT_TRUE(KeyboardRules::dismisses(Qt::Key_Escape));
    EXPECT_FALSE(KeyboardRules::dismisses(Qt::Key_Return));
    // Enter on the keypad accepts the default just as Return does, but Space does not.
    EXPECT_TRUE(KeyboardRules::acceptsDefault(Qt::Key_Return));
    EXPECT_TRUE(KeyboardRules::acceptsDefault(Qt::Key_Enter));
    EXPECT_FALSE(KeyboardRules::acceptsDefault(Qt::Key_Space));
}

TEST(KeyboardRulesTest, AFocusedItemScrollsIntoViewByTheLeastMove) {
    struct Case {
        const char* name;
        double contentY;
        double itemTop;
        double itemHeight;
        double expected;
    };
    // A 400-high view over 1000 of content, 10 of margin.
    const Case cases[] = {
        {"already in view", 100, 200, 30, 100}, {"below the view", 0, 500, 30, 140},
        {"above the view", 300, 100, 30, 90},   {"at the very top", 300, 0, 30, 0},
        {"at the very end", 0, 980, 20, 600},   {"taller than the view shows from its top", 0, 300, 600, 290},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(KeyboardRules::revealOffset(c.contentY, 400, 1000, c.itemTop, c.itemHeight, 10),
                         c.expected);
    }
    // With content of 300 in a view of 400 the largest offset is below 0, so the result is 0.
    EXPECT_DOUBLE_EQ(KeyboardRules::revealOffset(0, 400, 300, 200, 30, 10), 0)
        << "content shorter than the view";
}

TEST(KeyboardRulesTest, PagingKeysScrollAPageWithinItsContent) {
    struct Case {
        const char* name;
        int key;
        double contentY;
        double expected;
    };
    // A 400-high view over 1000 of content, lines of 40.
    const Case cases[] = {
        {"Down a line", Qt::Key_Down, 100, 140},
        {"Up a line", Qt::Key_Up, 100, 60},
        {"Up stops at the top", Qt::Key_Up, 20, 0},
        {"Page Down a view less a line", Qt::Key_PageDown, 0, 360},
        {"Page Up", Qt::Key_PageUp, 500, 140},
        {"Page Down stops at the end", Qt::Key_PageDown, 500, 600},
        {"Home the top", Qt::Key_Home, 500, 0},
        {"End the bottom", Qt::Key_End, 0, 600},
        {"another key leaves it", Qt::Key_Left, 123, 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(KeyboardRules::scrollForKey(c.key, c.contentY, 400, 1000, 40), c.expected);
    }
    // Content shorter than the view leaves nothing to scroll, so End gives 0.
    EXPECT_DOUBLE_EQ(KeyboardRules::scrollForKey(Qt::Key_End, 0, 400, 300, 40), 0)
        << "content shorter than the view";
}

} // namespace
} // namespace tb
