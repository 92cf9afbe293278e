#include "shell/MenuBarTitleBuilder.h"

#include "shell/StatusLabelPainter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <QPainter>

namespace tb {
namespace {

using Row = MenuBarLabelModel::Row;
using MenuBarTitleBuilder::FontRole;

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
    const std::vector<MenuBarTitleBuilder::Run> expected{
        {"CX ", FontRole::tag},       {"5h" + thin, FontRole::caption}, {"42%", FontRole::value},
        {"   ", FontRole::separator}, {"CC ", FontRole::tag},           {"7d" + thin, FontRole::caption},
        {"31%", FontRole::value}};
    EXPECT_EQ(title.runs, expected);
}

TEST(StatusLabelPainter, PaintsCodexOnTopAndOnlyVisibleValues) {
    const auto ordered = StatusLabelPainter::paintOrder({{"CC", "7%", "31%"}, {"CX", "--", "18%"}});
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].tag, "CX");
    EXPECT_EQ(StatusLabelPainter::lineText(ordered[0], true), "18%");
    EXPECT_EQ(StatusLabelPainter::lineText(ordered[1], true), "7% 31%");
    EXPECT_EQ(StatusLabelPainter::lineText(ordered[1], false), "7 31");
}

TEST(StatusLabelPainter, DrawsLightDigitsOnADarkPillInEverySize) {
    const std::vector<Row> rows{{"CX", "42%", "18%"}};
    for (int side : {16, 22, 32, 64, 128}) {
        const QImage image = StatusLabelPainter::paint(rows, StatusLabelPainter::Weight::heavy, side);
        ASSERT_EQ(image.size(), QSize(side, side));
        int light = 0;
        int dark = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && c.lightness() > 200) {
                    ++light;
                } else if (c.alpha() > 200 && c.lightness() < 60) {
                    ++dark;
                }
            }
        }
        EXPECT_GT(light, 0) << side;
        EXPECT_GT(dark, light) << side;
        // The corners stay clear: a rounded pill, not a square.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
    }
}

TEST(StatusLabelPainter, HeavyStyleInksMoreThanRegular) {
    const std::vector<Row> rows{{"CX", "42%", "18%"}, {"CC", "7%", "31%"}};
    auto ink = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(ink(StatusLabelPainter::paint(rows, StatusLabelPainter::Weight::heavy, 64)),
              ink(StatusLabelPainter::paint(rows, StatusLabelPainter::Weight::regular, 64)));
}

TEST(StatusLabelPainter, WithoutRowsTheIconIsTheGauge) {
    const QIcon icon = StatusLabelPainter::icon({}, StatusLabelPainter::Weight::heavy, 1.0);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.cacheKey(), StatusLabelPainter::gaugeIcon().cacheKey());
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

} // namespace
} // namespace tb

namespace tb {
namespace {

// With TB_SHELL_SHOTS set, writes the label in both styles, one and two rows,
// at the usual panel sizes, on a light and a dark panel, for a look by eye.
TEST(StatusLabelPainter, WritesLabelSamplesWhenAsked) {
    const char* folder = std::getenv("TB_SHELL_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "TB_SHELL_SHOTS is not set";
    }
    const std::vector<std::pair<const char*, std::vector<MenuBarLabelModel::Row>>> samples{
        {"one-row", {{"CX", "42%", "18%"}}}, {"two-rows", {{"CC", "7%", "31%"}, {"CX", "42%", "--"}}}};
    for (const auto& [name, rows] : samples) {
        for (const auto weight : {StatusLabelPainter::Weight::heavy, StatusLabelPainter::Weight::regular}) {
            QImage sheet(3 * 80, 2 * 80, QImage::Format_ARGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            painter.fillRect(0, 80, sheet.width(), 80, QColor(40, 40, 44));
            int x = 8;
            for (int side : {22, 32, 64}) {
                const QImage icon = StatusLabelPainter::paint(rows, weight, side);
                painter.drawImage(x, 8, icon);
                painter.drawImage(x, 88, icon);
                x += 80;
            }
            painter.end();
            const std::string style = weight == StatusLabelPainter::Weight::heavy ? "emphasis" : "native";
            ASSERT_TRUE(sheet.save(
                QString::fromStdString(std::string(folder) + "/label-" + name + "-" + style + ".png")));
        }
    }
}

} // namespace
} // namespace tb
