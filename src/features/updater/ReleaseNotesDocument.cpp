/*
 * Reads a release-notes HTML page into a flat list of blocks for the notes view. parse hands the
 * page to libxml2's recovering HTML parser, takes colours from the first style element's :root
 * rule through rootColors, then walks the body with BlockReader. BlockReader cuts the tree into
 * block-level pieces and gives each piece's inline content to an InlineWriter, which escapes the
 * page's text and adds only tags it builds itself. BlockReader writes straight into the document:
 * hasToggle and hasDetails let only the first toggle and details section count, and its two
 * counters number the summary and detail points for the reveal.
 */
#include "features/updater/ReleaseNotesDocument.h"

#include <algorithm>
#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>
#include <set>

namespace tb {

namespace {

using Document = ReleaseNotesDocument;
using BlockKind = Document::BlockKind;

std::string name(const xmlNode* node) {
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// xmlGetProp returns a copy the caller frees with xmlFree, so it is copied into a std::string
// first; a missing attribute and an empty one both give an empty string.
std::string attribute(const xmlNode* node, const char* key) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(key));
    if (!value) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Splits the class attribute on HTML white space and compares whole tokens, so
// "release-summary-old" does not match "release-summary". Two spaces in a row give an empty token,
// which never matches a non-empty name.
bool hasClass(const xmlNode* node, std::string_view wanted) {
    const std::string classes = attribute(node, "class");
    size_t start = 0;
    while (start < classes.size()) {
        const size_t end = classes.find_first_of(" \t\n\r\f", start);
        const size_t stop = end == std::string::npos ? classes.size() : end;
        if (std::string_view(classes).substr(start, stop - start) == wanted) {
            return true;
        }
        // Steps past the separator; after the last token start becomes size + 1 and the loop ends.
        start = stop + 1;
    }
    return false;
}

bool isElement(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE;
}
bool isText(const xmlNode* node) {
    // CDATA counts as text, so its content is escaped and shown like any other text.
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Content that must never be drawn or reached: it could run, load or submit.
bool isDropped(const std::string& tag) {
    static const std::set<std::string> dropped{
        "script", "style",   "head",     "title", "iframe", "frame", "frameset", "object",  "embed", "applet",
        "img",    "picture", "video",    "audio", "source", "track", "canvas",   "svg",     "math",  "form",
        "input",  "select",  "textarea", "link",  "meta",   "base",  "noscript", "template"};
    return dropped.contains(tag);
}

// Tags that end the running inline text: BlockReader flushes its loose paragraph before them, and
// InlineWriter puts a line break before them once it has written text.
bool isBlock(const std::string& tag) {
    static const std::set<std::string> blocks{
        "p",   "div", "section",    "article", "header",  "footer", "main",   "aside",
        "nav", "ul",  "ol",         "li",      "h1",      "h2",     "h3",     "h4",
        "h5",  "h6",  "blockquote", "pre",     "table",   "tr",     "dl",     "dt",
        "dd",  "hr",  "figure",     "details", "summary", "button", "address"};
    return blocks.contains(tag);
}

// Escapes the characters that open markup or entities and the double quote; other bytes, including
// UTF-8 sequences, pass through. Example: "a<b & c" gives "a&lt;b &amp; c".
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Inline content as rich and plain text, white space collapsed as a browser does.
class InlineWriter {
public:
    // Holding the colours by pointer keeps the writer assignable, which BlockReader::children
    // needs when it resets its loose writer.
    explicit InlineWriter(const Document::Colors& colors) : colors_(&colors) {}

    void text(std::string_view raw) {
        for (const char c : raw) {
            if (isSpace(c)) {
                // A run of white space becomes one pending space, and space before any text is
                // dropped. Example: "  a \n b" gives plain "a b".
                pendingSpace_ = !plain_.empty() || pendingSpace_;
                continue;
            }
            flushSpace();
            // Each character goes through escaped on its own, so the rich and plain strings grow
            // in step.
            const char one[2] = {c, 0};
            rich_ += escaped(one);
            plain_ += c;
        }
    }
    // Drops any pending space, so a line never starts with one and no space is left before the
    // break.
    void lineBreak() {
        pendingSpace_ = false;
        rich_ += "<br/>";
        plain_ += '\n';
    }
    // The pending space is written before the tag, so it falls outside the run: "a <b>x</b>" gives
    // "a <b>x</b>", not "a<b> x</b>". close writes no space; one after the closed text stays
    // pending for the next text.
    void open(const std::string& markup) {
        flushSpace();
        rich_ += markup;
    }
    void close(const std::string& markup) { rich_ += markup; }

    // The children of `parent`.
    void node(const xmlNode* parent) {
        for (const xmlNode* child = parent->children; child; child = child->next) {
            one(child);
        }
    }

    // One node and what it holds.
    void one(const xmlNode* child) {
        if (isText(child)) {
            // A text node with no content is treated as empty.
            text(child->content ? reinterpret_cast<const char*>(child->content) : "");
            return;
        }
        if (!isElement(child)) {
            return;
        }
        const std::string tag = name(child);
        // Checked before the drop list: an arrow span's content is never written, only noted.
        if (hasClass(child, "arrow")) {
            sawArrow_ = true;
            return;
        }
        if (isDropped(tag)) {
            return;
        }
        if (tag == "br") {
            lineBreak();
        } else if (tag == "b" || tag == "strong") {
            open("<b>");
            node(child);
            close("</b>");
        } else if (tag == "i" || tag == "em") {
            open("<i>");
            node(child);
            close("</i>");
        } else if (tag == "code" || tag == "kbd" || tag == "samp") {
            // Inline code gets a monospace font, the page's code background and a non-breaking
            // space on each side. rootColors accepts only hex values, so the colour cannot end the
            // style attribute.
            open("<span style=\"font-family:'DejaVu Sans Mono',monospace; font-size:11.5px; "
                 "background-color:" +
                 colors_->codeBackground + ";\">&nbsp;");
            node(child);
            close("&nbsp;</span>");
        } else if (tag == "a") {
            // Inert: the text stays, the address goes.
            open("<span style=\"color:" + colors_->accent + ";\">");
            node(child);
            close("</span>");
        } else {
            // Any other element passes its content through; a block element also starts a new line
            // unless nothing has been written yet.
            if (isBlock(tag) && !plain_.empty()) {
                lineBreak();
            }
            node(child);
        }
    }

    // Judged by the plain text, so markup alone, such as an empty <b></b>, still counts as empty.
    bool empty() const { return plain_.empty(); }
    std::string rich() const { return rich_; }
    std::string plain() const { return plain_; }
    // Whether the text held an arrow span, which it leaves out.
    bool sawArrow() const { return sawArrow_; }

private:
    // A space is written only when text precedes it; the pending flag is cleared either way.
    void flushSpace() {
        if (pendingSpace_ && !plain_.empty()) {
            rich_ += ' ';
            plain_ += ' ';
        }
        pendingSpace_ = false;
    }

    const Document::Colors* colors_;
    std::string rich_;
    std::string plain_;
    bool pendingSpace_ = false;
    bool sawArrow_ = false;
};

// Turns the page's block-level elements into document blocks and records the toggle and details
// state on the document it was given.
class BlockReader {
public:
    explicit BlockReader(Document& document) : document_(document) {}

    // Text and inline elements between blocks gather in one writer and become a paragraph when a
    // block or the end comes. Example: "Hi <b>all</b><p>x</p>" gives the paragraph "Hi all", then
    // the paragraph "x".
    void children(const xmlNode* parent) {
        InlineWriter loose(document_.colors);
        const auto flushLoose = [&] {
            add(loose, BlockKind::paragraph);
            // add drops an empty writer, so two blocks in a row leave no empty paragraph between
            // them.
            loose = InlineWriter(document_.colors);
        };
        for (const xmlNode* child = parent->children; child; child = child->next) {
            if (isText(child)) {
                loose.one(child);
                continue;
            }
            if (!isElement(child)) {
                continue;
            }
            const std::string tag = name(child);
            if (isDropped(tag)) {
                continue;
            }
            // The marked sections count as blocks even on an inline tag such as a span.
            if (!isBlock(tag) && !hasClass(child, "release-summary") && !hasClass(child, "release-details") &&
                !hasClass(child, "details-toggle")) {
                // An inline element between blocks joins the loose paragraph.
                loose.one(child);
                continue;
            }
            flushLoose();
            element(child, tag);
        }
        flushLoose();
    }

private:
    void element(const xmlNode* node, const std::string& tag) {
        // Class markers are checked before tags, so a ul marked release-summary is read as the
        // summary, not as a plain list.
        if (hasClass(node, "release-summary")) {
            summary(node);
        } else if (hasClass(node, "details-toggle")) {
            toggle(node);
        } else if (hasClass(node, "release-details")) {
            // Only the first section opens; later ones stay hidden, as the
            // style sheet hides every one.
            if (!document_.hasDetails) {
                document_.hasDetails = true;
                details(node);
            }
        } else if (tag == "ul" || tag == "ol") {
            listItems(node, BlockKind::listItem, nullptr);
        } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            InlineWriter writer(document_.colors);
            writer.node(node);
            add(writer, BlockKind::heading, -1, tag[1] - '0');
        } else if (tag == "hr") {
            // A rule yields no block.
            return;
        } else if (hasBlockChild(node)) {
            children(node);
        } else {
            InlineWriter writer(document_.colors);
            writer.node(node);
            add(writer, BlockKind::paragraph);
        }
    }

    // Looks at direct children only; text children never count.
    static bool hasBlockChild(const xmlNode* node) {
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (isElement(child) &&
                (isBlock(name(child)) || hasClass(child, "release-summary") ||
                 hasClass(child, "release-details") || hasClass(child, "details-toggle"))) {
                return true;
            }
        }
        return false;
    }

    // Direct text in the summary is skipped. Every list in it numbers its points through the one
    // summaryIndex_, so a second list goes on from the first; other children take the general
    // path, where a list nested deeper gives plain list items.
    void summary(const xmlNode* node) {
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (!isElement(child) || isDropped(name(child))) {
                continue;
            }
            const std::string tag = name(child);
            if (tag == "ul" || tag == "ol") {
                listItems(child, BlockKind::summaryItem, &summaryIndex_);
            } else {
                element(child, tag);
            }
        }
    }

    // Each direct text node becomes its own detail paragraph, and a white-space-only one ends up
    // empty and dropped. An h3 takes a number from the same counter as the items, so headings and
    // points reveal in document order: h3, li, li get 0, 1, 2. Other headings become detail
    // paragraphs.
    void details(const xmlNode* node) {
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (isText(child)) {
                InlineWriter writer(document_.colors);
                writer.text(child->content ? reinterpret_cast<const char*>(child->content) : "");
                add(writer, BlockKind::detailParagraph);
                continue;
            }
            if (!isElement(child) || isDropped(name(child))) {
                continue;
            }
            const std::string tag = name(child);
            if (tag == "h3") {
                InlineWriter writer(document_.colors);
                writer.node(child);
                add(writer, BlockKind::detailHeading, detailIndex_++);
            } else if (tag == "ul" || tag == "ol") {
                listItems(child, BlockKind::detailItem, &detailIndex_);
            } else if (hasBlockChild(child)) {
                // A nested container keeps the detail kinds and the shared counter.
                details(child);
            } else {
                InlineWriter writer(document_.colors);
                writer.node(child);
                add(writer, BlockKind::detailParagraph);
            }
        }
    }

    // Only the first toggle counts; later ones give nothing. Its block is pushed directly rather
    // than through add, so a toggle with no text still gets a block.
    void toggle(const xmlNode* node) {
        if (document_.hasToggle) {
            return;
        }
        document_.hasToggle = true;
        document_.toggleShowLabel = attribute(node, "data-show");
        document_.toggleHideLabel = attribute(node, "data-hide");
        InlineWriter writer(document_.colors);
        writer.node(node);
        // The initial label is the button's plain text without the arrow span.
        document_.toggleInitialLabel = writer.plain();
        document_.toggleHasArrow = writer.sawArrow();
        Document::Block block;
        block.kind = BlockKind::toggle;
        block.plainText = writer.plain();
        block.richText = writer.rich();
        document_.blocks.push_back(std::move(block));
    }

    // Only direct li children count. A list nested in an item is flattened into that item's text,
    // with line breaks from InlineWriter. Without a counter the index is -1.
    void listItems(const xmlNode* list, BlockKind kind, int* counter) {
        for (const xmlNode* child = list->children; child; child = child->next) {
            if (!isElement(child) || name(child) != "li") {
                continue;
            }
            InlineWriter writer(document_.colors);
            writer.node(child);
            const int index = counter ? (*counter)++ : -1;
            add(writer, kind, index);
        }
    }

    void add(const InlineWriter& writer, BlockKind kind, int revealIndex = -1, int level = 0) {
        // An empty point still takes its place in the reveal; empty prose is dropped.
        const bool keepsPlace = kind == BlockKind::summaryItem || kind == BlockKind::detailItem ||
                                kind == BlockKind::detailHeading;
        if (writer.empty() && !keepsPlace) {
            return;
        }
        Document::Block block;
        block.kind = kind;
        block.richText = writer.rich();
        block.plainText = writer.plain();
        block.revealIndex = revealIndex;
        block.headingLevel = level;
        document_.blocks.push_back(std::move(block));
    }

    Document& document_;
    // One reader runs per parse, so both counts start at zero for each page.
    int summaryIndex_ = 0;
    int detailIndex_ = 0;
};

// Depth-first search in document order over the node, its children and its later siblings; returns
// the first match.
const xmlNode* findElement(const xmlNode* node, const char* tag) {
    for (; node; node = node->next) {
        if (isElement(node) && name(node) == tag) {
            return node;
        }
        if (const xmlNode* found = findElement(node->children, tag)) {
            return found;
        }
    }
    return nullptr;
}

// xmlNodeGetContent joins the text of all descendants into a copy that is freed after it is
// copied.
std::string textContent(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// Uses the same white space as isSpace; an all-space input gives an empty string.
std::string trimmed(std::string_view text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && isSpace(text[start])) {
        ++start;
    }
    while (end > start && isSpace(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

// Only colours: a value that is not a hex colour keeps the default.
bool isHexColor(std::string_view value) {
    // Accepts "#" followed by 3, 6 or 8 hex digits, in either case.
    if (value.size() != 4 && value.size() != 7 && value.size() != 9) {
        return false;
    }
    return value[0] == '#' && std::all_of(value.begin() + 1, value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace

// Reads only the first ":root" in the text, up to the first "}" after its "{", splitting
// declarations on ";" and each at its first ":". Five custom properties are read; anything else,
// or a value that is not a hex colour such as "var(--x)", leaves the default. Example:
// "--tb-accent: #0a84ff;" sets accent to "#0a84ff".
ReleaseNotesDocument::Colors ReleaseNotesDocument::rootColors(std::string_view styleSheet, Colors colors) {
    const size_t root = styleSheet.find(":root");
    if (root == std::string_view::npos) {
        return colors;
    }
    const size_t open = styleSheet.find('{', root);
    // Without a "{" close stays npos and the defaults are returned.
    const size_t close = open == std::string_view::npos ? open : styleSheet.find('}', open);
    if (close == std::string_view::npos) {
        return colors;
    }
    std::string_view body = styleSheet.substr(open + 1, close - open - 1);
    while (!body.empty()) {
        const size_t semicolon = body.find(';');
        // With no ";" left, substr takes the rest, so the last declaration need not end in one.
        const std::string_view declaration = body.substr(0, semicolon);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            const std::string property = trimmed(declaration.substr(0, colon));
            const std::string value = trimmed(declaration.substr(colon + 1));
            if (isHexColor(value)) {
                if (property == "--tb-text") {
                    colors.text = value;
                } else if (property == "--tb-secondary") {
                    colors.secondary = value;
                } else if (property == "--tb-accent") {
                    colors.accent = value;
                } else if (property == "--tb-border") {
                    colors.border = value;
                } else if (property == "--tb-code-bg") {
                    colors.codeBackground = value;
                }
            }
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        body.remove_prefix(semicolon + 1);
    }
    return colors;
}

// An empty page, or one too long for the parser's int length, gives an empty document with default
// colours. The options keep parsing through broken markup, silence errors and warnings, forbid
// network access, drop blank text nodes and compact small text.
ReleaseNotesDocument ReleaseNotesDocument::parse(std::string_view page) {
    ReleaseNotesDocument document;
    if (page.empty() || page.size() > static_cast<size_t>(INT32_MAX)) {
        return document;
    }
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_NOBLANKS | HTML_PARSE_COMPACT;
    // The tree is freed on every return path.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> parsed(
        htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!parsed) {
        return document;
    }
    const xmlNode* root = xmlDocGetRootElement(parsed.get());
    if (!root) {
        return document;
    }
    // The root element's lang attribute, empty when it has none.
    document.language = attribute(root, "lang");
    if (const xmlNode* style = findElement(root, "style")) {
        document.colors = rootColors(textContent(style));
    }
    const xmlNode* body = findElement(root, "body");
    // Without a body the root is walked; a head found there is on the drop list.
    BlockReader(document).children(body ? body : root);
    return document;
}

} // namespace tb
