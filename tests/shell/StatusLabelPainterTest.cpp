/*
 * Tests StatusLabelPainter, which draws the square status icon from label rows. One table checks
 * which figure squareFigures picks from each row's two windows. Another lays out and paints every
 * label shape at the usual slot sides and checks digit height, ink, containment and spacing.
 * Further tests check light digits on a dark rounded pill, that the heavy weight inks more than
 * the regular one, and the gauge icon used without figures. A table also checks
 * StatusItemController::hostDrawsLabel against program names, and an opt-in test writes sample
 * sheets to a folder.
 */
#include "shell/StatusLabelPainter.h"

#include "shell/StatusItemController.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <QPainter>

namespace tb {
namespace {

using Row = MenuBarLabelModel::Row;
using Mode = SettingsStore::QuotaDisplayMode;
using StatusLabelPainter::Figure;
using StatusLabelPainter::Weight;

struct FigureCase {
    const char* name;
    std::vector<Row> rows;
    Mode mode;
    std::vector<Figure> figures;
};

class SquareFigureRule : public ::testing::TestWithParam<FigureCase> {};

TEST_P(SquareFigureRule, TakesEachAgentsWindowNearerItsLimit) {
    const auto& c = GetParam();
    // squareFigures returns one Figure per row, tag plus number without the percent sign, so "42%"
    // becomes "42".
    EXPECT_EQ(StatusLabelPainter::squareFigures(c.rows, c.mode), c.figures);
}

// In used mode the higher percentage wins and a tie goes to the five-hour window; in remaining
// mode the lower wins. A "--" window is passed over, and only when both are "--" does the figure
// read "--". In the last case the CX row is listed second but comes out first.
INSTANTIATE_TEST_SUITE_P(
    Rows, SquareFigureRule,
    ::testing::Values(
        FigureCase{"no_rows", {}, Mode::used, {}},
        FigureCase{"five_hour_higher", {{"CX", "42%", "18%"}}, Mode::used, {{"CX", "42"}}},
        FigureCase{"week_near_its_limit", {{"CX", "10%", "95%"}}, Mode::used, {{"CX", "95"}}},
        FigureCase{"a_tie_takes_five_hours", {{"CC", "30%", "30%"}}, Mode::used, {{"CC", "30"}}},
        FigureCase{"remaining_takes_the_lower", {{"CX", "90%", "5%"}}, Mode::remaining, {{"CX", "5"}}},
        FigureCase{"remaining_five_hours_lower", {{"CX", "12%", "60%"}}, Mode::remaining, {{"CX", "12"}}},
        FigureCase{"missing_window_passed_over", {{"CX", "--", "18%"}}, Mode::used, {{"CX", "18"}}},
        FigureCase{"both_missing", {{"CC", "--", "--"}}, Mode::used, {{"CC", "--"}}},
        FigureCase{"full", {{"CX", "100%", "3%"}}, Mode::used, {{"CX", "100"}}},
        FigureCase{"codex_on_top",
                   {{"CC", "7%", "31%"}, {"CX", "42%", "--"}},
                   Mode::used,
                   {{"CX", "42"}, {"CC", "31"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The label's shapes, as the label model gives them.
struct Shape {
    const char* name;
    std::vector<Row> rows;
};
// Built once on first call. Its six entries are the indices 0 to 5 that the layout table's
// Range(0, 6) feeds in, so the two must stay the same length.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{{"no_rows", {}},
                                        {"one_row", {{"CX", "43%", "64%"}}},
                                        {"two_rows", {{"CX", "43%", "64%"}, {"CC", "12%", "30%"}}},
                                        {"missing", {{"CX", "--", "--"}, {"CC", "--", "--"}}},
                                        {"full", {{"CX", "100%", "100%"}, {"CC", "100%", "88%"}}},
                                        {"full_alone", {{"CX", "100%", "100%"}}}};
    return all;
}

bool isDigits(const QString& text) {
    // False for an empty string, and false for "--", so only numeric lines get the ink checks
    // below.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The pixel rows of the band [top, bottom) that hold light ink.
int inkedRows(const QImage& image, double top, double bottom) {
    // The band is widened to whole pixel rows and clamped to the image. For top 3.4 and bottom
    // 12.6 it scans y = 3 to 12, ten rows. A row counts once, at its first opaque light pixel,
    // through the break.
    int rows = 0;
    for (int y = std::max(0, static_cast<int>(std::floor(top)));
         y < std::min(image.height(), static_cast<int>(std::ceil(bottom))); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && c.lightness() > 140) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

class SquareLayoutTable : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

// Runs both weights for one slot side and one label shape. With no rows, the test only checks that
// the icon is the gauge symbol, by cache key. Otherwise every line's digit height must reach
// smallestDigitHeight(side), and numeric lines must also reach it in their ink box and in painted
// rows. All lines must sit inside the pill shape, each below the one before.
TEST_P(SquareLayoutTable, DigitsAreAtLeastNinePixelsAtTwentyTwoAndScale) {
    const auto [side, shapeIndex] = GetParam();
    const auto& shape = shapes()[shapeIndex];
    const auto figures = StatusLabelPainter::squareFigures(shape.rows, Mode::used);
    const double floor = StatusLabelPainter::smallestDigitHeight(side);
    for (const auto weight : {Weight::heavy, Weight::regular}) {
        const auto placed = StatusLabelPainter::layout(figures, weight, side);
        ASSERT_EQ(placed.lines.size(), shape.rows.size());
        if (shape.rows.empty()) {
            EXPECT_EQ(StatusLabelPainter::icon(figures, weight, 1.0).cacheKey(),
                      StatusLabelPainter::gaugeIcon().cacheKey())
                << "without rows the square is the gauge symbol";
            continue;
        }
        const QImage image = StatusLabelPainter::paint(figures, weight, side);
        for (std::size_t i = 0; i < placed.lines.size(); ++i) {
            const auto& line = placed.lines[i];
            SCOPED_TRACE(line.text.toStdString());
            EXPECT_GE(line.digitHeight, floor);
            if (isDigits(line.text)) {
                EXPECT_GE(line.ink.height(), floor) << "the figure as drawn";
                // One row of slack for antialiasing: a floor of 9.0 asks for at least 8 inked
                // rows.
                EXPECT_GE(inkedRows(image, line.ink.top(), line.ink.bottom()), std::floor(floor) - 1)
                    << "the painted pixels";
            }
            EXPECT_TRUE(placed.shape.contains(line.ink)) << "inside the pill, clear of its corners";
            if (i > 0) {
                EXPECT_LE(placed.lines[i - 1].ink.bottom(), line.ink.top()) << "lines apart";
            }
        }
    }
}

// Combine gives 5 sides times 6 shapes, 30 cases, named like "side22_two_rows".
INSTANTIATE_TEST_SUITE_P(SlotsAndShapes, SquareLayoutTable,
                         ::testing::Combine(::testing::Values(16, 22, 24, 32, 48),
                                            ::testing::Range<std::size_t>(0, 6)),
                         [](const auto& info) {
                             return "side" + std::to_string(std::get<0>(info.param)) + "_" +
                                    shapes()[std::get<1>(info.param)].name;
                         });

// Lightness above 200 counts digit pixels and below 60 counts pill pixels, both opaque only. The
// pill must outweigh the digits, and pixel (0, 0) must be fully transparent at every side from 16
// to 128.
TEST(StatusLabelPainter, DrawsLightDigitsOnADarkPillInEverySize) {
    const std::vector<Figure> figures{{"CX", "42"}};
    for (int side : {16, 22, 32, 64, 128}) {
        const QImage image = StatusLabelPainter::paint(figures, Weight::heavy, side);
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
    const std::vector<Figure> figures{{"CX", "42"}, {"CC", "31"}};
    // Counts every pixel with lightness above 160, whatever its alpha, so both images are measured
    // the same way at side 64.
    auto ink = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(ink(StatusLabelPainter::paint(figures, Weight::heavy, 64)),
              ink(StatusLabelPainter::paint(figures, Weight::regular, 64)));
}

TEST(StatusLabelPainter, WithoutFiguresTheIconIsTheGauge) {
    // With no figures the icon must be non-null, share the gauge icon's cache key, and render a
    // 22-pixel pixmap.
    const QIcon icon = StatusLabelPainter::icon({}, Weight::heavy, 1.0);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.cacheKey(), StatusLabelPainter::gaugeIcon().cacheKey());
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

struct HostCase {
    const char* program;
    bool drawsLabel;
};

class HostDrawsLabel : public ::testing::TestWithParam<HostCase> {};

// Matching is by exact program name, so the upper-case names in the table and the empty name all
// come out false.
TEST_P(HostDrawsLabel, ByTheProgramThatShowsTheItem) {
    EXPECT_EQ(StatusItemController::hostDrawsLabel(QString::fromUtf8(GetParam().program)),
              GetParam().drawsLabel)
        << GetParam().program;
}

// Unknown hosts, and one that cannot be told (empty), get the figures.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostDrawsLabel,
    ::testing::Values(HostCase{"gnome-shell", true}, HostCase{"ayatana-indicator-application-service", true},
                      HostCase{"indicator-application-service", true}, HostCase{"xfce4-panel", false},
                      HostCase{"lxqt-panel", false}, HostCase{"kded5", false}, HostCase{"kded6", false},
                      HostCase{"plasmashell", false}, HostCase{"waybar", false}, HostCase{"GNOME", false},
                      HostCase{"XFCE", false}, HostCase{"", false}),
    [](const ::testing::TestParamInfo<HostCase>& info) {
        // Test names allow only letters, digits and underscores, so "a-b" becomes "a_b". An empty
        // program is named "unknown" because a test name cannot be empty.
        std::string name = info.param.program;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name.empty() ? std::string("unknown") : name;
    });

// With TB_SHELL_SHOTS set, writes the square in each label shape at the
// usual slot sizes on a light and a dark panel, for a look by eye.
TEST(StatusLabelPainter, WritesSquareSamplesWhenAsked) {
    const char* folder = std::getenv("TB_SHELL_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "TB_SHELL_SHOTS is not set";
    }
    // Each sheet has one 64-pixel column per side and two 64-pixel rows per shape. The first row
    // is on the light fill and the second on the dark band drawn at top + cell. With 5 sides and 6
    // shapes that is 320 by 768 pixels.
    const std::vector<int> sides{16, 22, 24, 32, 48};
    for (const auto weight : {Weight::heavy, Weight::regular}) {
        const int cell = 64;
        QImage sheet(static_cast<int>(sides.size()) * cell, static_cast<int>(shapes().size()) * 2 * cell,
                     QImage::Format_ARGB32);
        sheet.fill(QColor(236, 236, 236));
        QPainter painter(&sheet);
        for (std::size_t s = 0; s < shapes().size(); ++s) {
            const auto figures = StatusLabelPainter::squareFigures(shapes()[s].rows, Mode::used);
            const int top = static_cast<int>(s) * 2 * cell;
            painter.fillRect(0, top + cell, sheet.width(), cell, QColor(40, 40, 44));
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const int side = sides[i];
                // Shapes without figures show the gauge pixmap, as icon() does in that case.
                const QImage icon = figures.empty()
                                        ? StatusLabelPainter::gaugeIcon().pixmap(side, side).toImage()
                                        : StatusLabelPainter::paint(figures, weight, side);
                // Centres the icon in its cell: a 22-pixel icon in column 1 lands at x = 64 + 21 =
                // 85.
                const int x = static_cast<int>(i) * cell + (cell - side) / 2;
                painter.drawImage(x, top + (cell - side) / 2, icon);
                painter.drawImage(x, top + cell + (cell - side) / 2, icon);
            }
        }
        // Painting is ended before the sheet is saved.
        painter.end();
        // The heavy weight's sheet is named for the emphasis style and the regular weight's for
        // the native style.
        const std::string style = weight == Weight::heavy ? "emphasis" : "native";
        ASSERT_TRUE(sheet.save(QString::fromStdString(std::string(folder) + "/square-" + style + ".png")));
    }
}

} // namespace
} // namespace tb
