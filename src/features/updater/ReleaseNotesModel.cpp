/*
 * Gives the QML notes view a parsed release-notes page. setPage and appearance changes parse page_
 * into document_, blocks() turns each block into a map of font, padding, bullet and reveal timing,
 * and toggleDetails with the pressed_, detailsOpen_ and detailsRevealed_ flags drives the details
 * toggle's label and arrow. pageChanged marks new content and changed marks new toggle or motion
 * state; a new page emits both.
 */
#include "features/updater/ReleaseNotesModel.h"

#include "features/shared/LocalizedText.h"
#include "features/shared/Theme.h"
#include "features/updater/ReleaseNotesCSS.h"

#include <QVariantMap>

namespace tb {

namespace {

using BlockKind = ReleaseNotesDocument::BlockKind;

// The kind names the view tells blocks apart by; the return after the switch covers a value
// outside the enum.
const char* kindName(BlockKind kind) {
    switch (kind) {
    case BlockKind::summaryItem:
        return "summaryItem";
    case BlockKind::toggle:
        return "toggle";
    case BlockKind::detailHeading:
        return "detailHeading";
    case BlockKind::detailItem:
        return "detailItem";
    case BlockKind::detailParagraph:
        return "detailParagraph";
    case BlockKind::heading:
        return "heading";
    case BlockKind::listItem:
        return "listItem";
    case BlockKind::paragraph:
        return "paragraph";
    }
    return "paragraph";
}

bool inDetails(BlockKind kind) {
    return kind == BlockKind::detailHeading || kind == BlockKind::detailItem ||
           kind == BlockKind::detailParagraph;
}

} // namespace

ReleaseNotesModel::ReleaseNotesModel(QObject* parent) : QObject(parent) {
    // A page shown while the appearance changes takes the new colours; what
    // the reader opened stays open.
    connect(&Theme::shared(), &Theme::appearanceChanged, this, [this] {
        const QString restyled =
            QString::fromStdString(ReleaseNotesCSS::restyle(page_.toStdString(), Theme::shared().dark()));
        // An unchanged page is neither parsed again nor announced; unlike setPage, the toggle
        // flags are kept.
        if (restyled != page_) {
            page_ = restyled;
            document_ = ReleaseNotesDocument::parse(page_.toStdString());
            emit pageChanged();
            emit changed();
        }
    });
}

// A new page starts closed with the button's own label, since all three toggle flags are reset.
void ReleaseNotesModel::setPage(const QString& page) {
    page_ = page;
    document_ = ReleaseNotesDocument::parse(page.toStdString());
    detailsOpen_ = false;
    detailsRevealed_ = false;
    pressed_ = false;
    emit pageChanged();
    emit changed();
}

// Both signals are emitted because blocks() reads reduceMotion_ for each point's animated flag.
void ReleaseNotesModel::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_) {
        return;
    }
    reduceMotion_ = reduce;
    emit pageChanged();
    emit changed();
}

// Rebuilt on each read, with the document's colours as they are at that moment.
QVariantList ReleaseNotesModel::blocks() const {
    QVariantList list;
    // Only the first details block gets ruleAbove.
    bool ruleDrawn = false;
    for (const auto& block : document_.blocks) {
        // The style sheet's look of each kind, in pixels and milliseconds.
        QVariantMap map{
            {"kind", kindName(block.kind)},
            {"richText", qs(block.richText)},
            {"plainText", qs(block.plainText)},
            {"inDetails", inDetails(block.kind)},
            {"fontSize", 13},
            {"bold", false},
            {"uppercase", false},
            {"letterSpacing", 0.0},
            {"color", textColor()},
            {"leftPadding", 0},
            {"topPadding", 0},
            {"bottomPadding", 0},
            {"bullet", ""},
            {"bulletSize", 0},
            {"bulletTop", 0},
            {"bulletColor", QColor()},
            {"offsetX", 0},
            {"offsetY", 0},
            {"animated", false},
            {"revealDelay", 0},
            {"revealDuration", 0},
            // The details section's top border goes above its first block.
            {"ruleAbove", inDetails(block.kind) && !ruleDrawn},
        };
        ruleDrawn = ruleDrawn || inDetails(block.kind);
        switch (block.kind) {
        case BlockKind::summaryItem:
            map["leftPadding"] = 20;
            map["topPadding"] = 6;
            map["bottomPadding"] = 6;
            map["bullet"] = "dot";
            map["bulletSize"] = 6;
            map["bulletTop"] = 12;
            map["bulletColor"] = accentColor();
            map["offsetY"] = 10;
            map["revealDuration"] = 350;
            // Delay is 30 + index × 70 ms: the third summary point, index 2, starts at 170 ms.
            // Summary and detail points are numbered separately, so both start at 30 ms.
            map["revealDelay"] = startMilliseconds + block.revealIndex * stepMilliseconds;
            // Reduced motion turns the animation off but keeps the delay values.
            map["animated"] = !reduceMotion_;
            break;
        case BlockKind::detailHeading:
            map["fontSize"] = 12;
            map["bold"] = true;
            map["uppercase"] = true;
            map["letterSpacing"] = 0.3;
            map["color"] = secondaryColor();
            map["topPadding"] = 12;
            map["bottomPadding"] = 4;
            map["offsetX"] = -6;
            map["revealDuration"] = 300;
            map["revealDelay"] = startMilliseconds + block.revealIndex * stepMilliseconds;
            map["animated"] = !reduceMotion_;
            break;
        case BlockKind::detailItem:
            map["fontSize"] = 12;
            map["color"] = secondaryColor();
            map["leftPadding"] = 16;
            map["topPadding"] = 3;
            map["bottomPadding"] = 3;
            map["bullet"] = "dot";
            map["bulletSize"] = 4;
            map["bulletTop"] = 9;
            map["bulletColor"] = borderColor();
            map["offsetY"] = 8;
            map["revealDuration"] = 300;
            map["revealDelay"] = startMilliseconds + block.revealIndex * stepMilliseconds;
            map["animated"] = !reduceMotion_;
            break;
        case BlockKind::detailParagraph:
            map["fontSize"] = 12;
            map["color"] = secondaryColor();
            map["topPadding"] = 3;
            break;
        case BlockKind::toggle:
            map["fontSize"] = 12;
            map["color"] = accentColor();
            map["topPadding"] = 10;
            break;
        case BlockKind::heading:
            map["bold"] = true;
            // h1 gives 20, h2 gives 16, h3 to h6 give 13.
            map["fontSize"] = block.headingLevel <= 1 ? 20 : block.headingLevel == 2 ? 16 : 13;
            map["topPadding"] = 6;
            map["bottomPadding"] = 4;
            break;
        case BlockKind::listItem:
            map["leftPadding"] = 16;
            map["topPadding"] = 2;
            map["bottomPadding"] = 2;
            map["bullet"] = "dot";
            map["bulletSize"] = 4;
            map["bulletTop"] = 9;
            map["bulletColor"] = textColor();
            break;
        case BlockKind::paragraph:
            map["topPadding"] = 2;
            map["bottomPadding"] = 2;
            break;
        }
        list.push_back(map);
    }
    return list;
}

// Before the first press the button's own text; afterwards data-hide while open, else data-show,
// empty when the attribute was missing.
QString ReleaseNotesModel::toggleLabel() const {
    if (!pressed_) {
        return qs(document_.toggleInitialLabel);
    }
    return qs(detailsOpen_ ? document_.toggleHideLabel : document_.toggleShowLabel);
}

void ReleaseNotesModel::toggleDetails() {
    // Both must exist for a press to do anything.
    if (!document_.hasToggle || !document_.hasDetails) {
        return;
    }
    pressed_ = true;
    detailsOpen_ = !detailsOpen_;
    if (detailsOpen_) {
        // Stays set after closing, until the next setPage.
        detailsRevealed_ = true;
    }
    // Only changed is emitted: the blocks themselves are the same.
    emit changed();
}

} // namespace tb
