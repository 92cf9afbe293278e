// Draws every phase of the update window offscreen, in both languages, light
// and dark, and checks the pixels: nothing is blank, dark differs from light.
// With TB_SCREENSHOT_DIR set the images are kept there for a look by eye
// (tests/e2e/update-screenshots.sh).

#include "core/l10n/Language.h"
#include "features/shared/Theme.h"
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/UpdateAppearance.h"
#include "features/updater/UpdateWindowController.h"
#include "features/updater/UpdateWindowState.h"
#include "UpdaterTestSupport.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQuickItem>

namespace tb {
namespace {

using Phase = UpdateWindowState::Phase;

// Notes with a summary list, a details toggle and a details block, so the offered scenes draw bold
// text, code, a link and the toggle button.
constexpr const char* notes = R"(<div class="release-summary"><ul>
<li><b>Faster imports</b> of long Claude Code sessions</li>
<li>Prices follow the <code>LiteLLM</code> list every day</li>
<li>A new history view with <a href="https://example.com/">day details</a></li>
</ul></div>
<button class="details-toggle" data-show="Show details" data-hide="Hide details">Show details <span class="arrow">&#x25BE;</span></button>
<div class="release-details"><h3>Fixes</h3><ul><li>One</li></ul></div>)";

// Palette given to the whole application for the dark shots. The window drawn with it must come
// out darker on average by more than 0.2 than with the default palette.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x4a, 0x4a, 0x4d));
    palette.setColor(QPalette::ButtonText, Qt::white);
    return palette;
}

// Averages lightness, in the range 0 to 1, over every fourth pixel in each direction. The
// integer-divided divisor equals the sample count when both sides are multiples of four, as 480 by
// 420 are at a ratio of 1 (120 by 105 samples).
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightnessF();
        }
    }
    return sum / ((image.height() / 4) * (image.width() / 4));
}

// Counts distinct colours over every second pixel in each direction, which is enough to tell a
// drawn window from a flat fill.
int distinctColors(const QImage& image) {
    std::set<QRgb> colors;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colors.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colors.size());
}

// A named scene that fills a fresh state for one appearance. Scenes marked blank skip the colour
// count but still take part in the light and dark comparison.
struct Scene {
    const char* name;
    std::function<void(UpdateWindowState&, bool dark)> fill;
    bool blank = false; // idle and done show nothing
};

std::vector<Scene> scenes() {
    // Shared setup for the offered scenes: versions, the critical flag, and notes wrapped for the
    // current appearance so the page's colours match the palette.
    const auto offered = [](UpdateWindowState& s, bool dark, bool critical) {
        s.setNewVersion("1.4.0");
        s.setCurrentVersion("1.3.2");
        s.setIsCritical(critical);
        s.setHasReleaseNotes(true);
        s.setReleaseNotesHTML(ReleaseNotesCSS::wrapHTML(notes, dark, "en"));
        s.setPhase(Phase::updateAvailable);
    };
    return {
        {"idle", [](UpdateWindowState&, bool) {}, true},
        {"checking", [](UpdateWindowState& s, bool) { s.setPhase(Phase::checking); }},
        {"available", [=](UpdateWindowState& s, bool dark) { offered(s, dark, false); }},
        {"available-critical", [=](UpdateWindowState& s, bool dark) { offered(s, dark, true); }},
        {"available-loading-notes",
         [](UpdateWindowState& s, bool) {
             s.setNewVersion("1.4.0");
             s.setCurrentVersion("1.3.2");
             s.setReleaseNotesPending(true);
             s.setPhase(Phase::updateAvailable);
         }},
        {"available-no-notes",
         [](UpdateWindowState& s, bool) {
             s.setNewVersion("1.4.0");
             s.setCurrentVersion("1.3.2");
             s.setPhase(Phase::updateAvailable);
         }},
        {"downloading",
         [](UpdateWindowState& s, bool) {
             s.setPhase(Phase::downloading);
             s.setTotalBytes(18'400'000);
             // 7,300,000 of 18,400,000 bytes puts the bar near 0.40.
             s.setDownloadedBytes(7'300'000);
         }},
        {"downloading-no-length", [](UpdateWindowState& s, bool) { s.setPhase(Phase::downloading); }},
        {"extracting-spinner", [](UpdateWindowState& s, bool) { s.setPhase(Phase::extracting); }},
        {"extracting-bar",
         [](UpdateWindowState& s, bool) {
             s.setPhase(Phase::extracting);
             s.setExtractionProgress(0.5);
         }},
        {"ready", [](UpdateWindowState& s, bool) { s.setPhase(Phase::readyToInstall); }},
        {"installing", [](UpdateWindowState& s, bool) { s.setPhase(Phase::installing); }},
        {"up-to-date", [](UpdateWindowState& s, bool) { s.setPhase(Phase::upToDate); }},
        {"error",
         [](UpdateWindowState& s, bool) {
             s.setPhase(Phase::failed("The update's signature does not match the feed's key.\nNothing was changed."));
         }},
        {"done", [](UpdateWindowState& s, bool) { s.setPhase(Phase::done); }, true},
    };
}

TEST(UpdateWindowScreenshotsTest, EveryPhaseDrawsInBothAppearances) {
    // Images are saved only when the variable is set and not empty; otherwise the pixel checks
    // alone run.
    const char* dir = std::getenv("TB_SCREENSHOT_DIR");
    const std::filesystem::path out = dir && *dir ? dir : "";
    if (!out.empty()) {
        std::filesystem::create_directories(out);
    }
    const Language before = ActiveLanguage::get();
    // Everything at once: the reveal's end state is what is compared.
    Theme::shared().setAnimationsEnabled(false);
    for (const Language language : {Language::english, Language::simplifiedChinese}) {
        ActiveLanguage::set(language);
        for (const auto& scene : scenes()) {
            std::map<bool, QImage> shots;
            for (const bool dark : {false, true}) {
                // The palette is set and events are handled before the state and window are built,
                // so the new window starts in the chosen appearance.
                QGuiApplication::setPalette(dark ? darkPalette() : QPalette());
                QCoreApplication::processEvents();
                UpdateWindowState state;
                scene.fill(state, dark);
                UpdateWindowController controller(state);
                controller.setEngine(&test::updaterEngine());
                controller.show();
                // Nested layouts settle over two frames: the first grab lays out.
                (void)controller.window()->grabWindow();
                QCoreApplication::processEvents();
                const QImage image = controller.window()->grabWindow();
                // The grab is in device pixels, so at a ratio of 2 it measures 960 by 840.
                ASSERT_EQ(image.size(), QSize(480, 420) * controller.window()->devicePixelRatio()) << scene.name;
                if (!scene.blank) {
                    EXPECT_GT(distinctColors(image), 8) << scene.name << " looks blank";
                }
                shots[dark] = image;
                if (!out.empty()) {
                    // Gives names such as update-available-en-dark.png.
                    const std::string code = language == Language::simplifiedChinese ? "zh" : "en";
                    image.save(QString::fromStdString(
                        (out / (std::string("update-") + scene.name + "-" + code + (dark ? "-dark" : "-light") + ".png"))
                            .string()));
                }
                controller.closeWindow();
            }
            // Dark must be darker than light by more than 0.2 in mean lightness for every scene,
            // blank ones included.
            EXPECT_LT(meanLightness(shots[true]), meanLightness(shots[false]) - 0.2) << scene.name;
        }
    }
    // Restores the default palette, the default animation setting and the earlier language, so
    // later tests start as before.
    QGuiApplication::setPalette(QPalette());
    Theme::shared().setAnimationsEnabled(std::nullopt);
    ActiveLanguage::set(before);
}

} // namespace
} // namespace tb
