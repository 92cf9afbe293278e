/*
 * Checks that MenuBarTitleBuilder turns label-model rows into two title styles built from the same
 * pieces. The emphasis style joins each caption to its value with a thin space and puts two spaces
 * around the dot. The native style uses single plain spaces. A table test compares both texts for
 * several row sets, and a second test checks the emphasis title's runs and their font roles.
 */
#include "shell/MenuBarTitleBuilder.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using Row = MenuBarLabelModel::Row;
using MenuBarTitleBuilder::FontRole;

// Only the emphasis style joins a caption such as "5h" to its value with this thin space; the
// native style uses an ordinary space.
const std::string thin = "\u2009";
const std::string dot = "\u00B7";

struct TitleCase {
    const char* name;
    std::vector<Row> rows;
    std::string emphasis;
    std::string native;
};

class TitleBuilderTable : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleBuilderTable, BuildsBothStyles) {
    const auto& c = GetParam();
    EXPECT_EQ(MenuBarTitleBuilder::emphasis(c.rows).text(), c.emphasis);
    EXPECT_EQ(MenuBarTitleBuilder::native(c.rows).text(), c.native);
}

// A single row gets no tag, while two rows are each tagged and joined by three spaces. A window
// shown as "--" is dropped together with its dot. When both windows are "--", both stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, TitleBuilderTable,
    ::testing::Values(TitleCase{"none", {}, "", ""},
                      TitleCase{"one_row_no_tag",
                                {{"CX", "42%", "18%"}},
                                "5h" + thin + "42%  " + dot + "  7d" + thin + "18%",
                                "5h 42% " + dot + " 7d 18%"},
                      TitleCase{"two_rows_tagged",
                                {{"CX", "42%", "18%"}, {"CC", "7%", "31%"}},
                                "CX 5h" + thin + "42%  " + dot + "  7d" + thin + "18%   CC 5h" + thin +
                                    "7%  " + dot + "  7d" + thin + "31%",
                                "CX 5h 42% " + dot + " 7d 18%   CC 5h 7% " + dot + " 7d 31%"},
                      TitleCase{"five_hour_missing", {{"CX", "--", "18%"}}, "7d" + thin + "18%", "7d 18%"},
                      TitleCase{"both_missing",
                                {{"CC", "--", "--"}},
                                "5h" + thin + "--  " + dot + "  7d" + thin + "--",
                                "5h -- " + dot + " 7d --"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuBarTitleBuilder, EmphasisGivesEachPieceItsFont) {
    const auto title = MenuBarTitleBuilder::emphasis({{"CX", "42%", "--"}, {"CC", "--", "31%"}});
    // Each row here keeps one window, so no dot run appears. The row's tag, caption with its thin
    // space, and value are separate runs, and the three-space gap between rows is a separator run
    // of its own.
    const std::vector<MenuBarTitleBuilder::Run> expected{
        {"CX ", FontRole::tag},       {"5h" + thin, FontRole::caption}, {"42%", FontRole::value},
        {"   ", FontRole::separator}, {"CC ", FontRole::tag},           {"7d" + thin, FontRole::caption},
        {"31%", FontRole::value}};
    EXPECT_EQ(title.runs, expected);
}

} // namespace
} // namespace tb
