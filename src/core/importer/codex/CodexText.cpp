/*
 * Repairs, trims, lowercases and splits the UTF-8 text that the Codex import reads from the
 * agent's files. repairedUTF8 walks the bytes with wellFormedLength, copying each well-formed
 * sequence and writing one U+FFFD for each maximal ill-formed subpart. The trimming functions and
 * lastPathComponent return narrower views into the caller's text, so their results live only as
 * long as that text. lowercased uses ICU only when a byte above 0x7F is present.
 */
#include "core/importer/codex/CodexText.h"

#include <cstdint>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tb::CodexText {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `i`, or 0 with `subpart` set to
// the length of the maximal subpart to replace.
std::size_t wellFormedLength(std::string_view b, std::size_t i, std::size_t& subpart) {
    const auto byte = [&](std::size_t k) {
        return static_cast<std::uint8_t>(b[k]);
    };
    const std::uint8_t lead = byte(i);
    subpart = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Tighter second-byte bounds reject overlong forms (E0, F0), UTF-16 surrogates (ED) and
        // code points above U+10FFFF (F4).
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        // Bytes 80..C1 and F5..FF never start a sequence, so each is replaced alone, with subpart
        // left at 1.
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A sequence cut off by the end of input is replaced as one unit, covering the bytes
        // checked so far.
        if (i + k >= b.size()) {
            return 0;
        }
        const std::uint8_t c = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            return 0;
        }
        // For example, E2 82 41 passes 82, so subpart becomes 2, then fails on 41: one U+FFFD
        // replaces E2 82, and the scan resumes at 41.
        subpart = k + 1;
    }
    return length;
}

// UTF-8 encodings of the Unicode White_Space characters beyond ASCII.
bool unicodeWhitespaceAt(std::string_view t, std::size_t i, std::size_t& length) {
    static constexpr std::string_view spaces[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    for (const auto space : spaces) {
        // substr shortens at the end of the text, so a tail too short for an entry simply fails to
        // match.
        if (t.substr(i, space.size()) == space) {
            length = space.size();
            return true;
        }
    }
    return false;
}

bool asciiWhitespace(char c) {
    // '\t'..'\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string repairedUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t subpart = 1;
        const std::size_t length = wellFormedLength(bytes, i, subpart);
        if (length == 0) {
            text += replacementCharacter;
            i += subpart;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    for (;;) {
        std::size_t length = 0;
        if (!text.empty() && asciiWhitespace(text.front())) {
            text.remove_prefix(1);
        } else if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80 &&
                   unicodeWhitespaceAt(text, 0, length)) {
            text.remove_prefix(length);
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && asciiWhitespace(text.back())) {
            text.remove_suffix(1);
            continue;
        }
        bool trimmed = false;
        // Each entry is 2 or 3 bytes long, so the last 2 and then the last 3 bytes are tried.
        // found == length ensures the match ends exactly at the end of the text. A tail of E2 80
        // 80 fails as "80 80" but matches as 3 bytes.
        for (std::size_t length : {2u, 3u}) {
            std::size_t found = 0;
            if (text.size() >= length && unicodeWhitespaceAt(text, text.size() - length, found) &&
                found == length) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
        if (!trimmed) {
            break;
        }
    }
    return text;
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII text needs no ICU conversion; plain A–Z folding gives the same result.
    if (ascii) {
        std::string lower(text);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lower;
    }
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific mappings, such as Turkish dotted I.
    unicode.toLower(icu::Locale::getRoot());
    std::string lower;
    unicode.toUTF8String(lower);
    return lower;
}

std::string_view lastPathComponent(std::string_view path) {
    if (path.empty()) {
        return path;
    }
    // At least one character is kept, so "///" becomes "/". For "/a/b//", trimming gives "/a/b",
    // and the last slash is at index 2, which yields "b".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace tb::CodexText
