/*
 * Tests the release-notes chain. ReleaseNotesCSS::wrapHTML turns a notes fragment into a complete
 * page with colours for the appearance and a lang attribute, and restyle swaps those colours on a
 * page it made. ReleaseNotesNavigationPolicy decides which loads the notes view may follow.
 * ReleaseNotesDocument::parse reads a wrapped page back into typed blocks with rich and plain
 * text, and ReleaseNotesModel turns a page into QVariant blocks with reveal timing and the open or
 * closed state of the details.
 */
#include "features/updater/ReleaseNotesCSS.h"
#include "features/updater/ReleaseNotesDocument.h"
#include "features/updater/ReleaseNotesModel.h"
#include "support/Fixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tb {
namespace {

using BlockKind = ReleaseNotesDocument::BlockKind;

// The golden pages live in the updater folder under the shared fixtures directory.
const std::filesystem::path goldenDir = tb::test::fixturesDir() / "updater";

// Reads the whole file as raw bytes, so a golden page is compared exactly with no line-ending
// translation.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sample notes with three summary items, a details toggle that carries show and hide labels plus
// an arrow span, and a details section with two headings and three items; the parser and model
// tests count on this shape giving nine blocks.
constexpr const char* sampleNotes = R"(<div class="release-summary"><ul>
  <li><b>Faster</b> imports of long sessions</li>
  <li>Prices follow the <code>LiteLLM</code> list</li>
  <li>A new <a href="https://example.com/x">history</a> view</li>
</ul></div>
<button class="details-toggle" data-show="Show details" data-hide="Hide details">Show details <span class="arrow">&#x25BE;</span></button>
<div class="release-details">
  <h3>Fixes</h3>
  <ul><li>One</li><li>Two &amp; three</li></ul>
  <h3>Other</h3>
  <ul><li>Four</li></ul>
</div>)";

// The pages are kept byte for byte under tests/fixtures/updater; set
// TB_WRITE_GOLDEN=1 to write them anew after a deliberate change.
TEST(ReleaseNotesCSSTest, GoldenPages) {
    struct Case {
        const char* file;
        std::string html;
        bool dark;
        const char* locale;
    };
    const std::vector<Case> cases = {
        {"notes-light-en.html", sampleNotes, false, "en"},
        {"notes-dark-en.html", sampleNotes, true, "en"},
        {"notes-empty-light-en.html", "", false, "en"},
        {"notes-light-zh-Hans.html", "<p>说明</p>", false, "zh-Hans"},
    };
    // When the variable is set, each page is written before the comparison, so the same run passes
    // against the files it just wrote.
    const bool write = std::getenv("TB_WRITE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        const std::string page = ReleaseNotesCSS::wrapHTML(c.html, c.dark, c.locale);
        if (write) {
            std::filesystem::create_directories(goldenDir);
            // Written in binary mode so the bytes on disk match the string exactly.
            std::ofstream(goldenDir / c.file, std::ios::binary) << page;
        }
        EXPECT_EQ(page, readFile(goldenDir / c.file)) << c.file;
    }
}

TEST(ReleaseNotesCSSTest, PageShape) {
    const std::string empty = ReleaseNotesCSS::wrapHTML("", false, "en");
    EXPECT_TRUE(empty.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    // An empty fragment leaves a blank line between the opening body tag and the script.
    EXPECT_NE(empty.find("<body>\n\n<script>\n"), std::string::npos);
    EXPECT_TRUE(empty.ends_with("\n</script>\n</body>\n</html>"));

    const std::string dark = ReleaseNotesCSS::wrapHTML("x", true, "en");
    // Dark and light pages differ in their palette variables, for example the text colour #f5f5f7
    // against #1d1d1f.
    EXPECT_NE(dark.find("--tb-text: #f5f5f7;"), std::string::npos);
    EXPECT_NE(dark.find("--tb-accent: #0A84FF;"), std::string::npos);
    const std::string light = ReleaseNotesCSS::wrapHTML("x", false, "en");
    EXPECT_NE(light.find("--tb-text: #1d1d1f;"), std::string::npos);
    EXPECT_NE(light.find("--tb-accent: #007AFF;"), std::string::npos);

    // Neither the fragment nor the locale is touched.
    const std::string raw = ReleaseNotesCSS::wrapHTML("  <p>a & b</p>  ", false, "zh-Hans");
    EXPECT_NE(raw.find("<html lang=\"zh-Hans\">"), std::string::npos);
    // The fragment goes in verbatim, surrounding spaces and the unescaped ampersand included, and
    // the locale is used as given.
    EXPECT_NE(raw.find("<body>\n  <p>a & b</p>  \n<script>"), std::string::npos);
}

// A page shown across a switch of appearance takes the other colours and
// nothing else; a page of any other making is left alone.
TEST(ReleaseNotesCSSTest, RestyleSwapsOnlyTheColours) {
    const std::string notes = "<ul><li>One <b>two</b></li></ul>";
    for (const bool dark : {false, true}) {
        // A page made for the opposite appearance and then restyled must equal a page made
        // directly for the target appearance; restyling to the appearance it already has returns
        // it unchanged.
        const std::string page = ReleaseNotesCSS::wrapHTML(notes, !dark, "zh");
        EXPECT_EQ(ReleaseNotesCSS::restyle(page, dark), ReleaseNotesCSS::wrapHTML(notes, dark, "zh"));
        EXPECT_EQ(ReleaseNotesCSS::restyle(page, !dark), page);
    }
    EXPECT_EQ(ReleaseNotesCSS::restyle("<p>plain</p>", true), "<p>plain</p>");
}

TEST(ReleaseNotesCSSTest, NavigationRule) {
    using Type = ReleaseNotesNavigationPolicy::NavigationType;
    struct Case {
        Type type;
        std::optional<std::string> url;
        bool allowed;
    };
    // Only loads of the other type with no URL or exactly about:blank are allowed; about:blank
    // with a fragment is refused, and every other type is refused even for about:blank.
    const std::vector<Case> cases = {
        {Type::other, std::nullopt, true},
        {Type::other, "about:blank", true},
        {Type::other, "https://example.com/", false},
        {Type::other, "about:blank#x", false},
        {Type::linkActivated, "about:blank", false},
        {Type::linkActivated, "https://example.com/", false},
        {Type::formSubmitted, std::nullopt, false},
        {Type::backForward, std::nullopt, false},
        {Type::reload, "about:blank", false},
        {Type::formResubmitted, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReleaseNotesNavigationPolicy::shouldAllow(c.type, c.url), c.allowed)
            << static_cast<int>(c.type) << " " << c.url.value_or("<none>");
    }
}

TEST(ReleaseNotesDocumentTest, ReadsSummaryToggleAndDetails) {
    // The parser reads the language and colours back out of the page it is given, here the dark
    // palette.
    const auto document = ReleaseNotesDocument::parse(ReleaseNotesCSS::wrapHTML(sampleNotes, true, "en"));
    EXPECT_EQ(document.language, "en");
    EXPECT_EQ(document.colors.text, "#f5f5f7");
    EXPECT_EQ(document.colors.accent, "#0A84FF");
    EXPECT_EQ(document.colors.codeBackground, "#2c2c2e");
    ASSERT_TRUE(document.hasToggle);
    EXPECT_TRUE(document.hasDetails);
    EXPECT_EQ(document.toggleInitialLabel, "Show details");
    EXPECT_EQ(document.toggleShowLabel, "Show details");
    EXPECT_EQ(document.toggleHideLabel, "Hide details");

    struct Expected {
        BlockKind kind;
        std::string plain;
        int revealIndex;
    };
    // revealIndex counts the summary items 0 to 2, then starts again at 0 in the details with
    // headings included; the toggle gets -1 because it is not revealed in that order.
    const std::vector<Expected> expected = {
        {BlockKind::summaryItem, "Faster imports of long sessions", 0},
        {BlockKind::summaryItem, "Prices follow the LiteLLM list", 1},
        {BlockKind::summaryItem, "A new history view", 2},
        {BlockKind::toggle, "Show details", -1},
        {BlockKind::detailHeading, "Fixes", 0},
        {BlockKind::detailItem, "One", 1},
        {BlockKind::detailItem, "Two & three", 2},
        {BlockKind::detailHeading, "Other", 3},
        {BlockKind::detailItem, "Four", 4},
    };
    ASSERT_EQ(document.blocks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(document.blocks[i].kind, expected[i].kind) << i;
        EXPECT_EQ(document.blocks[i].plainText, expected[i].plain) << i;
        EXPECT_EQ(document.blocks[i].revealIndex, expected[i].revealIndex) << i;
    }
    // Rich text keeps inline bold, code takes an inline background from the page's code colour,
    // and entities stay escaped in rich text while plain text decodes them.
    EXPECT_EQ(document.blocks[0].richText, "<b>Faster</b> imports of long sessions");
    EXPECT_NE(document.blocks[1].richText.find("background-color:#2c2c2e"), std::string::npos);
    EXPECT_EQ(document.blocks[6].richText, "Two &amp; three");
}

// Hostile markup is reduced to text: link targets, scripts, images, frames, styles, event handlers
// and forms are dropped, link words stay, and escaped tags remain escaped.
TEST(ReleaseNotesDocumentTest, NothingInTheNotesCanRunLoadOrOpen) {
    const std::string notes = R"NOTES(<p>Hello <a href="https://evil.example/">there</a></p>
<script>alert(1)</script><img src="https://evil.example/pixel.png" alt="x">
<iframe src="https://evil.example/"></iframe><style>body{color:red}</style>
<p onclick="x()">&lt;b&gt;not bold&lt;/b&gt;</p><form action="/x"><input value="v"></form>)NOTES";
    const auto document = ReleaseNotesDocument::parse(ReleaseNotesCSS::wrapHTML(notes, false, "en"));
    std::string all;
    for (const auto& block : document.blocks) {
        all += block.richText + "\n";
    }
    EXPECT_EQ(all.find("evil"), std::string::npos) << all;
    EXPECT_EQ(all.find("alert"), std::string::npos) << all;
    EXPECT_EQ(all.find("href"), std::string::npos) << all;
    EXPECT_EQ(all.find("<img"), std::string::npos) << all;
    EXPECT_EQ(all.find("onclick"), std::string::npos) << all;
    EXPECT_NE(all.find("&lt;b&gt;not bold&lt;/b&gt;"), std::string::npos) << all;
    EXPECT_NE(all.find("there"), std::string::npos) << all;
    // The page's own script and style never become text.
    EXPECT_EQ(all.find("IntersectionObserver"), std::string::npos);
    EXPECT_EQ(all.find("--tb-text"), std::string::npos);
}

TEST(ReleaseNotesDocumentTest, PlainNotesAndBrokenMarkupStillShow) {
    struct Case {
        std::string notes;
        std::vector<std::string> texts;
    };
    // Bare text becomes one block; each heading, paragraph and list item becomes its own block; a
    // new p closes an unclosed one, and bold markup is left out of the plain text; an empty
    // fragment gives no blocks.
    const std::vector<Case> cases = {
        {"Just a line", {"Just a line"}},
        {"<h2>New</h2><p>One</p><ul><li>a</li><li>b</li></ul>", {"New", "One", "a", "b"}},
        {"<p>Unclosed <b>bold<p>next", {"Unclosed bold", "next"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto document = ReleaseNotesDocument::parse(ReleaseNotesCSS::wrapHTML(c.notes, false, "en"));
        std::vector<std::string> texts;
        for (const auto& block : document.blocks) {
            texts.push_back(block.plainText);
        }
        EXPECT_EQ(texts, c.texts) << c.notes;
        EXPECT_FALSE(document.hasToggle);
    }
}

// Summary delays follow 30 + 70 × index, so item 2 starts at 170 ms, and each item has a 350 ms
// reveal, a 10 px offset and a bullet in the light accent colour.
TEST(ReleaseNotesModelTest, StaggeredRevealAndReducedMotion) {
    ReleaseNotesModel model;
    model.setPage(QString::fromStdString(ReleaseNotesCSS::wrapHTML(sampleNotes, false, "en")));
    const QVariantList blocks = model.blocks();
    ASSERT_EQ(blocks.size(), 9);
    // Three summary points 70 ms apart, starting 30 ms after load.
    for (int i = 0; i < 3; ++i) {
        const QVariantMap block = blocks[i].toMap();
        EXPECT_EQ(block["kind"].toString(), "summaryItem");
        EXPECT_TRUE(block["animated"].toBool());
        EXPECT_EQ(block["revealDelay"].toInt(), 30 + 70 * i);
        EXPECT_EQ(block["revealDuration"].toInt(), 350);
        EXPECT_EQ(block["offsetY"].toInt(), 10);
        EXPECT_EQ(block["bulletColor"].value<QColor>(), QColor("#007AFF"));
    }
    // The first detail heading gets a rule above it and the item after it does not; that item has
    // revealIndex 1, so its delay is 30 + 70 = 100 ms.
    EXPECT_TRUE(blocks[4].toMap()["ruleAbove"].toBool());
    EXPECT_FALSE(blocks[5].toMap()["ruleAbove"].toBool());
    EXPECT_EQ(blocks[5].toMap()["revealDelay"].toInt(), 30 + 70);

    // Reduced motion turns animation off for every block.
    model.setReduceMotion(true);
    for (const QVariant& block : model.blocks()) {
        EXPECT_FALSE(block.toMap()["animated"].toBool());
    }
}

// Pressing the toggle swaps the label between the button's show and hide texts and turns the arrow
// between 0 and 180 degrees.
TEST(ReleaseNotesModelTest, ToggleOpensAndClosesTheDetails) {
    ReleaseNotesModel model;
    model.setPage(QString::fromStdString(ReleaseNotesCSS::wrapHTML(sampleNotes, false, "en")));
    EXPECT_FALSE(model.detailsOpen());
    EXPECT_EQ(model.toggleLabel(), "Show details");
    EXPECT_EQ(model.arrowRotation(), 0);
    model.toggleDetails();
    EXPECT_TRUE(model.detailsOpen());
    EXPECT_TRUE(model.detailsRevealed());
    EXPECT_EQ(model.toggleLabel(), "Hide details");
    EXPECT_EQ(model.arrowRotation(), 180);
    model.toggleDetails();
    EXPECT_FALSE(model.detailsOpen());
    EXPECT_TRUE(model.detailsRevealed()); // reopening shows them at once
    EXPECT_EQ(model.toggleLabel(), "Show details");

    // A new page starts closed.
    model.setPage(model.page());
    EXPECT_FALSE(model.detailsOpen());
    EXPECT_FALSE(model.detailsRevealed());
}

// The page's own script writes an arrow span too: only the button as written
// decides whether an arrow shows before the first press.
TEST(ReleaseNotesModelTest, TheToggleShowsAnArrowOnlyWhenItsButtonHoldsOne) {
    // This button has no arrow span, so no arrow shows until the first press; the sample notes'
    // button holds one, so a page made from them shows the arrow from the start.
    const std::string withoutArrow =
        R"(<div class="release-summary"><ul><li>a</li></ul></div>)"
        R"(<button class="details-toggle" data-show="More" data-hide="Less">More</button>)"
        R"(<div class="release-details"><ul><li>b</li></ul></div>)";
    ReleaseNotesModel model;
    model.setPage(QString::fromStdString(ReleaseNotesCSS::wrapHTML(withoutArrow, false, "en")));
    EXPECT_FALSE(model.toggleShowsArrow());
    model.toggleDetails();
    EXPECT_TRUE(model.toggleShowsArrow());
    model.setPage(QString::fromStdString(ReleaseNotesCSS::wrapHTML(sampleNotes, false, "en")));
    EXPECT_TRUE(model.toggleShowsArrow());
}

// Details with no toggle can never be opened: toggleDetails does nothing, and the detail block
// stays marked as inside the details.
TEST(ReleaseNotesModelTest, DetailsWithoutToggleStayHidden) {
    ReleaseNotesModel model;
    model.setPage(QString::fromStdString(ReleaseNotesCSS::wrapHTML(
        R"(<div class="release-summary"><ul><li>a</li></ul></div><div class="release-details"><ul><li>b</li></ul></div>)",
        false, "en")));
    EXPECT_FALSE(model.hasToggle());
    model.toggleDetails();
    EXPECT_FALSE(model.detailsOpen());
    EXPECT_TRUE(model.blocks()[1].toMap()["inDetails"].toBool());
}

} // namespace
} // namespace tb
