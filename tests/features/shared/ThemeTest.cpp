/*
 * Checks the theme's fixed colour rules and the live Theme object against set expectations. Model
 * identifiers hash, regardless of letter case, to a hue shown at a fixed saturation and
 * brightness. A reserved other key and unknown providers fall back to a given colour or the
 * accent, and symbols are drawn in the asked colour. The live tests drive Theme's dark flag
 * through the application palette and the portal scheme, which wins when set. Each test that
 * changes the shared palette or scheme sets it back at its end, so later tests start from the
 * palette again.
 */
#include "features/shared/Theme.h"

#include "features/shared/ContrastAudit.h"
#include "features/shared/ThemeColors.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>

namespace tb {
namespace {

// Each row gives an identifier, whether bit 63 of its hash is set, and its hue in whole degrees,
// and the rows cover both values of that bit. For "abc" the hash is 96354, and 96354 − 267×360 =
// 234, the expected hue in degrees.
TEST(ThemeTest, ModelHuesReproduceTheWorkedValues) {
    struct Case {
        const char* id;
        bool topBitSet;
        unsigned modulo;
    };
    const Case cases[] = {
        {"abc", false, 234},
        {"ABC", false, 234},
        {"gpt-5", false, 219},
        {"claude-haiku-4-5-20251001", false, 236},
        {"gpt-5.1-codex-max", true, 227},
        {"claude-sonnet-4-5-20250929", true, 253},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::uint64_t hash = DashboardTheme::modelHash(c.id);
        EXPECT_EQ((hash >> 63) != 0, c.topBitSet);
        const auto hue = DashboardTheme::modelHue(c.id);
        // Every row, the empty identifier included, must yield a hue. Its hash is 0, so its hue is
        // 0.
        ASSERT_TRUE(hue.has_value());
        EXPECT_DOUBLE_EQ(*hue, c.modulo / 360.0);
    }
    EXPECT_EQ(DashboardTheme::modelHash("abc"), 96354u);
    EXPECT_EQ(DashboardTheme::modelHash(""), 0u);
}

// A 500-character identifier must still give a hue that is a whole-degree fraction, from 0 up to
// 359/360.
TEST(ThemeTest, LongIdentifiersWrapAndStayInRange) {
    const std::string longId(500, 'z');
    const auto hue = DashboardTheme::modelHue(longId);
    ASSERT_TRUE(hue.has_value());
    EXPECT_GE(*hue, 0.0);
    EXPECT_LE(*hue, 359.0 / 360.0);
    // Full Unicode lower-casing: the same model in other letter cases hashes alike.
    EXPECT_EQ(DashboardTheme::modelHash("ÜBER-Model"), DashboardTheme::modelHash("über-model"));
}

// The reserved key matches in any letter case and gets no hue. modelColor then returns the
// fallback passed as its second argument, unchanged.
TEST(ThemeTest, TheOtherKeyTakesTheGreyInAnyCase) {
    const ThemeRgba grey{0.4, 0.4, 0.4, 0.62};
    for (const char* key : {"__other__", "__OTHER__", "__Other__"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(DashboardTheme::modelHue(key).has_value());
        EXPECT_EQ(DashboardTheme::modelColor(key, grey), grey);
    }
}

// An empty or unknown provider name takes accentBlue.
TEST(ThemeTest, ProviderColoursFollowTheLowerCasedName) {
    struct Case {
        const char* provider;
        ThemeRgba expected;
    };
    const Case cases[] = {
        {"codex", DashboardTheme::codex},   {"Codex", DashboardTheme::codex},
        {"CLAUDE", DashboardTheme::claude}, {"claude", DashboardTheme::claude},
        {"", DashboardTheme::accentBlue},   {"gemini", DashboardTheme::accentBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        EXPECT_EQ(DashboardTheme::providerColor(c.provider), c.expected);
    }
}

// "abc" has hue 234/360 = 0.65, so the empty fallback is never used. The Qt form must show that
// hue at saturation 0.58 and value 0.78, within 0.002 for rounding.
TEST(ThemeTest, ModelColoursUseTheStatedSaturationAndBrightness) {
    const ThemeRgba color = DashboardTheme::modelColor("abc", {});
    const QColor qt = Theme::toColor(color);
    EXPECT_NEAR(qt.hsvHueF(), 0.65, 0.002);
    EXPECT_NEAR(qt.hsvSaturationF(), 0.58, 0.002);
    EXPECT_NEAR(qt.valueF(), 0.78, 0.002);
}

// A local Theme is used, but the palette is application-wide, so the original is put back before
// the test ends.
TEST(ThemeTest, ThePortalSchemeWinsOverThePaletteAndNoPreferenceFollowsIt) {
    const QPalette original = QGuiApplication::palette();
    Theme theme;
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    // processEvents lets the palette change reach the theme before dark() is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(theme.dark());
    // A set portal scheme overrides the dark palette, and noPreference hands the choice back to
    // the palette.
    theme.setPortalScheme(Theme::PortalScheme::preferLight);
    EXPECT_FALSE(theme.dark());
    theme.setPortalScheme(Theme::PortalScheme::noPreference);
    EXPECT_TRUE(theme.dark());
    // The test expects the original palette to be light, so restoring it turns the theme light
    // again. preferDark still wins after that.
    QGuiApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_FALSE(theme.dark());
    theme.setPortalScheme(Theme::PortalScheme::preferDark);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor::fromRgbF(1, 1, 1, 0.85f));
}

// The image must hold at least one fully opaque pure red pixel. The outer loop stops as soon as
// one is found.
TEST(ThemeTest, SymbolsAreDrawnInTheAskedColour) {
    const QImage image = Theme::renderSymbol("checkmark", QColor(255, 0, 0), QSize(32, 32));
    ASSERT_FALSE(image.isNull());
    bool sawRed = false;
    for (int y = 0; y < image.height() && !sawRed; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255 && pixel.red() == 255 && pixel.green() == 0) {
                sawRed = true;
                break;
            }
        }
    }
    EXPECT_TRUE(sawRed);
    // Unknown names and names with path parts yield a null image.
    EXPECT_TRUE(Theme::renderSymbol("no-such-symbol", Qt::red, QSize(16, 16)).isNull());
    EXPECT_TRUE(Theme::renderSymbol("../icons/checkmark", Qt::red, QSize(16, 16)).isNull());
}

// Every shown window takes the theme's palette (the style's own is light
// whatever the desktop), follows a live switch, and keeps a disabled group
// that differs from the enabled one.
TEST(ThemeTest, ShownWindowsTakeThePaletteAndFollowTheAppearance) {
    // The shared Theme is used because shown windows take their palette from it. The scheme is
    // cleared at the end so later tests follow the palette again.
    Theme& theme = Theme::shared();
    theme.setPortalScheme(Theme::PortalScheme::preferLight);
    QQuickWindow window;
    window.resize(40, 40);
    window.show();
    QCoreApplication::processEvents();
    // The window's palette is read as an object whose disabled group is itself an object property.
    QObject* palette = window.property("palette").value<QObject*>();
    ASSERT_TRUE(palette);
    QObject* disabled = palette->property("disabled").value<QObject*>();
    ASSERT_TRUE(disabled);
    // Each switch, dark then light, must show in the window that is already open, without
    // reopening it.
    for (const auto scheme : {Theme::PortalScheme::preferDark, Theme::PortalScheme::preferLight}) {
        theme.setPortalScheme(scheme);
        SCOPED_TRACE(theme.dark() ? "dark" : "light");
        EXPECT_EQ(palette->property("window").value<QColor>(), theme.windowBackground());
        EXPECT_EQ(palette->property("buttonText").value<QColor>(), theme.primary());
        EXPECT_EQ(palette->property("toolTipBase").value<QColor>(), theme.materialBase());
        EXPECT_EQ(disabled->property("buttonText").value<QColor>(), theme.disabledText());
        // The disabled text must differ from the enabled text in each appearance.
        EXPECT_NE(theme.disabledText(), theme.primary());
    }
    theme.setPortalScheme(std::nullopt);
}

// The marks that are not text (the focus ring, a switch's knob) stand 3:1
// against everything they are drawn on or next to, in both appearances.
TEST(ThemeTest, FocusRingAndSwitchKnobStandOutInBothAppearances) {
    using tb::test::ContrastAudit;
    Theme theme;
    for (const bool dark : {false, true}) {
        theme.setPortalScheme(dark ? Theme::PortalScheme::preferDark : Theme::PortalScheme::preferLight);
        const QColor window = theme.windowBackground();
        // Fills are laid over the window first, so each ratio is taken against the colour that is
        // actually seen.
        const QColor card = ContrastAudit::over(theme.panelFill(), window);
        const QColor track = ContrastAudit::over(theme.segmentTrack(), window);
        struct Case {
            const char* name;
            QColor mark;
            QColor ground;
        };
        // Each case pairs a mark with a ground it is drawn on or next to.
        const Case cases[] = {
            {"focus ring on the window", theme.focusRing(), window},
            {"focus ring on a card", theme.focusRing(), card},
            {"focus ring on the material", theme.focusRing(), theme.materialBase()},
            {"focus ring next to a segment track", theme.focusRing(), track},
            {"knob on the off track", theme.switchKnob(), theme.switchTrackOff()},
            {"knob on the on track", theme.switchKnob(), theme.accent()},
            // An off switch shows on its card by its track or by its knob.
            {"off switch on a card",
             ContrastAudit::ratio(theme.switchTrackOff(), card) >=
                     ContrastAudit::ratio(theme.switchKnob(), card)
                 ? theme.switchTrackOff()
                 : theme.switchKnob(),
             card},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " (dark)" : " (light)"));
            // 3.0 is the 3:1 floor for marks that are not text. The message prints both colours of
            // the failing pair.
            EXPECT_GE(ContrastAudit::ratio(c.mark, c.ground), 3.0)
                << c.mark.name().toStdString() << " on " << c.ground.name().toStdString();
        }
    }
}

} // namespace
} // namespace tb
