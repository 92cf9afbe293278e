/*
 * Checks TextFit's fitting of text to a width: titles ended with an ellipsis within a line limit,
 * paths broken after separators and shortened in their middle, row items shrunk in a set order, a
 * line box padded for a taller fallback face, and a pixel size shrunk to fit. Widths are measured
 * with QFontMetricsF on named DejaVu faces, so results depend on those fonts being installed.
 */
#include "features/shared/TextFit.h"

#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

namespace tb {
namespace {

// The same ellipsis character TextFit appends, so endsWith and remove match its output.
const QString ellipsis = QString::fromUtf16(TextFit::ellipsis);

QFont font(int pixelSize = 11, const char* family = "DejaVu Sans") {
    QFont made{QString::fromUtf8(family)};
    made.setPixelSize(pixelSize);
    return made;
}

// Width of the longest line, used to check that every fitted line stays within the limit.
qreal widest(const QStringList& lines, const QFont& f) {
    qreal most = 0;
    for (const QString& line : lines) {
        most = std::max(most, QFontMetricsF(f).horizontalAdvance(line));
    }
    return most;
}

TEST(TextFitTest, TitlesKeepTheirLinesOrEndTheLastOneInAnEllipsis) {
    struct Case {
        const char* name;
        QString text;
        qreal width;
        int lines;
        bool shortened;
    };
    const QString longTitle =
        "Refactor the rollout parser so that resumed sessions keep their first turn and every later turn "
        "lands on the session it belongs to, with tests";
    // Each case is checked four ways: no more lines than allowed, no line wider than the width, an
    // ellipsis at the end exactly when the title was shortened, and isShortened agreeing. One
    // unbroken word of 200 letters must still be cut to fit.
    const std::vector<Case> cases = {
        {"short", "Fix the parser", 300, 2, false},
        {"two lines", "Refactor the rollout parser so that resumed sessions keep their turns", 420, 2, false},
        {"longer than two lines", longTitle, 300, 2, true},
        {"one line", longTitle, 300, 1, true},
        {"one unbroken word", QString(200, u'x'), 300, 2, true},
        {"empty", "", 300, 2, false},
        {"line breaks of its own read as spaces", "Fix the parser\nand the importer", 420, 2, false},
        {"line breaks of its own in a long title", "Refactor the rollout parser\n\nso that\r\nresumed\nsessions\n" + longTitle,
         300, 2, true},
    };
    const QFont f = font(18);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = TextFit::elideLines(c.text, f, c.width, c.lines);
        const QStringList lines = fitted.split(u'\n');
        EXPECT_LE(lines.size(), c.lines);
        EXPECT_LE(widest(lines, f), c.width);
        EXPECT_EQ(fitted.endsWith(ellipsis), c.shortened);
        EXPECT_EQ(TextFit::isShortened(fitted, c.text), c.shortened);
        // The text's own line breaks are spaces in what it shows.
        const QString flat = QString(c.text).replace("\r\n", " ").replace(u'\n', u' ');
        if (!c.shortened) {
            // Nothing lost: only line breaks were added.
            EXPECT_EQ(QString(fitted).remove(u'\n'), flat);
        } else {
            // A shortened title keeps its opening words: the first line, without any ellipsis,
            // starts the flattened text.
            EXPECT_TRUE(flat.startsWith(QString(lines.first()).remove(ellipsis).trimmed()));
        }
    }
}

TEST(TextFitTest, PathsBreakAfterSeparatorsAndGiveWayInTheirMiddle) {
    struct Case {
        const char* name;
        QString path;
        qreal width;
        bool shortened;
    };
    const QString database = "/home/dev/.local/share/Tallybrook/tallybrook.sqlite";
    const QString deep = "/home/a-rather-long-user-name/.local/share/some/deeply/nested/folder/of/many/parts/"
                         "Tallybrook/Logs/tallybrook-dev.log";
    // At 200 wide the database path needs both lines, and the deep path or a path with no
    // separator cannot fit in two.
    const std::vector<Case> cases = {
        {"one line", database, 500, false},
        {"two lines", database, 200, false},
        {"too long for two lines", deep, 200, true},
        {"no separator", QString(120, u'y'), 200, true},
    };
    const QFont f = font(11, "DejaVu Sans Mono");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fitted = TextFit::elidePath(c.path, f, c.width, 2);
        const QStringList lines = fitted.split(u'\n');
        EXPECT_LE(lines.size(), 2);
        EXPECT_LE(widest(lines, f), c.width);
        EXPECT_EQ(fitted.contains(ellipsis), c.shortened);
        if (!c.shortened) {
            EXPECT_EQ(QString(fitted).remove(u'\n'), c.path);
            // A break falls after a separator, never inside a folder's name.
            for (int i = 0; i + 1 < lines.size(); ++i) {
                EXPECT_TRUE(lines[i].endsWith(u'/')) << lines[i].toStdString();
            }
        }
    }
    // The start and the file name stay.
    const QString fitted = TextFit::elidePath(deep, f, 200, 2).remove(u'\n');
    EXPECT_TRUE(fitted.startsWith("/home/")) << fitted.toStdString();
    EXPECT_TRUE(fitted.endsWith("/Logs/tallybrook-dev.log")) << fitted.toStdString();
}

TEST(TextFitTest, ARowShortensItsItemsInTheirGiveWayOrder) {
    struct Case {
        const char* name;
        qreal available;
        QVariantList widths;
    };
    // Project 100, nickname 40, model 60, events 50; 8 between them; the
    // project gives way first, then the model.
    const QVariantList natural = {100, 40, 60, 50};
    const QVariantList minimum = {24, 24, 24, 24};
    const QVariantList order = {0, 2, 1, 3};
    // All four at natural width need 250 + 3 × 8 = 274. At 224 the project alone gives 50: 100 to
    // 50. At 180 the 94 to lose takes the project to its minimum (76) and the model down 18, to
    // 42. At 150 the 124 takes project and model to 24 and the nickname down 12, to 28. At 50
    // everything stays at its minimum, even past the room.
    const std::vector<Case> cases = {
        {"room for all", 300, {100, 40, 60, 50}},         {"exactly", 274, {100, 40, 60, 50}},
        {"the project gives way", 224, {50, 40, 60, 50}}, {"then the model", 180, {24, 40, 42, 50}},
        {"then the nickname", 150, {24, 28, 24, 50}},     {"all at their minimum", 50, {24, 24, 24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextFit::fitWidths(natural, minimum, order, 8, c.available), c.widths);
    }
}

// Skipped where the Chinese face is missing, since the padding is only there when that face
// supplies the glyphs.
TEST(TextFitTest, AFallbackFaceKeepsTheLineBoxOfItsFont) {
    if (!QFontDatabase::families().contains("Noto Sans CJK SC")) {
        GTEST_SKIP() << "no Chinese face";
    }
    const QFont f = font(11);
    const QVariantMap latin = TextFit::lineBox("12K events", f);
    EXPECT_EQ(latin["top"].toReal(), 0);
    EXPECT_EQ(latin["bottom"].toReal(), 0);
    // The paddings take off what the taller face adds above and below.
    const QVariantMap chinese = TextFit::lineBox("12万 事件", f);
    EXPECT_LT(chinese["top"].toReal(), 0);
    QTextLayout layout("12万 事件", f);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    EXPECT_NEAR(line.ascent() + line.descent() + chinese["top"].toReal() + chinese["bottom"].toReal(),
                QFontMetricsF(f).ascent() + QFontMetricsF(f).descent(), 0.01);
}

// The result is the largest whole pixel size whose advance fits the width, never below the least
// size given: at 80% of the natural width it is under 17 and one size up no longer fits.
TEST(TextFitTest, AFigureShrinksToItsWidthDownToItsLeast) {
    const QString figure = "GPT-5 Codex";
    const qreal natural = QFontMetricsF(font(17)).horizontalAdvance(figure);
    EXPECT_EQ(TextFit::fittingPixelSize(figure, font(17), natural + 1, 10), 17) << "room for it whole";
    const int shrunk = TextFit::fittingPixelSize(figure, font(17), natural * 0.8, 10);
    EXPECT_LT(shrunk, 17);
    EXPECT_GE(shrunk, 10);
    EXPECT_LE(QFontMetricsF(font(shrunk)).horizontalAdvance(figure), natural * 0.8);
    EXPECT_GT(QFontMetricsF(font(shrunk + 1)).horizontalAdvance(figure), natural * 0.8)
        << "the largest that fits";
    EXPECT_EQ(TextFit::fittingPixelSize(figure, font(17), 10, 10), 10) << "never below its least";
}

} // namespace
} // namespace tb
