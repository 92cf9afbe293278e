#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tb {

// The page's :root colours (light defaults when the page has none).
struct ReleaseNotesColors {
    std::string text = "#1d1d1f";
    std::string secondary = "#6e6e73";
    std::string accent = "#007AFF";
    std::string border = "#d2d2d7";
    std::string codeBackground = "#f5f5f7";
};

// A release-notes page (as wrapHTML builds it) read with libxml2's HTML
// parser into the blocks the notes view draws: the summary points, the
// details toggle, the details section and any other text. Scripts, styles,
// images, frames and forms are dropped; links keep their text and lose their
// address, so nothing in the notes can load or open anything. Each block's
// text is rich text of our own making: every character of the notes is
// escaped, and only bold, italics, inline code and line breaks are marked up.
struct ReleaseNotesDocument {
    enum class BlockKind {
        summaryItem,     // a point of the summary list (accent bullet, staggered reveal)
        toggle,          // the first details-toggle button
        detailHeading,   // an h3 inside the first details section
        detailItem,      // a list item inside the first details section
        detailParagraph, // other text inside the first details section
        heading,         // a heading outside the marked sections
        listItem,        // a list item outside the marked sections
        paragraph,       // any other text
    };

    struct Block {
        BlockKind kind = BlockKind::paragraph;
        std::string richText;
        std::string plainText;
        // Position among the summary items, or among the details' items and
        // headings in document order; -1 for the others.
        int revealIndex = -1;
        int headingLevel = 0;
    };

    using Colors = ReleaseNotesColors;

    std::vector<Block> blocks;
    Colors colors;
    std::string language;
    // The toggle's labels: as written in the button, then from data-show and
    // data-hide once pressed.
    std::string toggleInitialLabel;
    std::string toggleShowLabel;
    std::string toggleHideLabel;
    bool hasToggle = false;
    bool toggleHasArrow = false; // the button, as written, holds an arrow span
    bool hasDetails = false;

    static ReleaseNotesDocument parse(std::string_view page);
    static Colors rootColors(std::string_view styleSheet, Colors defaults = {});
};

} // namespace tb
