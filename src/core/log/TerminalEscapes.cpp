#include "core/log/TerminalEscapes.h"

namespace tb {

namespace {

constexpr unsigned char escape = 0x1b;
constexpr unsigned char bell = 0x07;

bool between(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Past a control sequence's parameters and intermediates to its final byte.
// A byte that cannot continue the sequence ends it and stays.
std::size_t skipControlSequence(std::string_view text, std::size_t at) {
    while (at < text.size() && between(static_cast<unsigned char>(text[at]), 0x20, 0x3f)) {
        ++at;
    }
    if (at < text.size() && between(static_cast<unsigned char>(text[at]), 0x40, 0x7e)) {
        ++at;
    }
    return at;
}

// Past a command string (a title, a hyperlink target, device control) and
// its terminator: BEL, ESC \ or the C1 terminator; an unterminated string
// runs to the end of the line.
std::size_t skipCommandString(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == bell) {
            return at + 1;
        }
        if (byte == escape && at + 1 < text.size() && text[at + 1] == '\\') {
            return at + 2;
        }
        if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x9c) {
            return at + 2;
        }
        ++at;
    }
    return at;
}

// Past the sequence whose introducer (after ESC, or the C1 control's second
// byte less 0x40) is at `at`.
std::size_t skipAfterIntroducer(std::string_view text, std::size_t at) {
    const auto introducer = static_cast<unsigned char>(text[at]);
    switch (introducer) {
    case '[':
        return skipControlSequence(text, at + 1);
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        return skipCommandString(text, at + 1);
    default:
        break;
    }
    // ESC with intermediates and a final byte ("ESC ( B"), or a two-byte
    // escape ("ESC 7", "ESC c").
    std::size_t end = at;
    while (end < text.size() && between(static_cast<unsigned char>(text[end]), 0x20, 0x2f)) {
        ++end;
    }
    if (end < text.size() && between(static_cast<unsigned char>(text[end]), 0x30, 0x7e)) {
        ++end;
    }
    return end;
}

} // namespace

std::string withoutTerminalEscapes(std::string_view line) {
    std::string plain;
    plain.reserve(line.size());
    std::size_t at = 0;
    while (at < line.size()) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte == escape) {
            at = at + 1 < line.size() ? skipAfterIntroducer(line, at + 1) : at + 1;
            continue;
        }
        // C1 controls, U+0080 to U+009F, are two bytes in UTF-8.
        if (byte == 0xc2 && at + 1 < line.size() &&
            between(static_cast<unsigned char>(line[at + 1]), 0x80, 0x9f)) {
            const auto c1 = static_cast<unsigned char>(line[at + 1]);
            const auto introducer = static_cast<char>(c1 - 0x40);
            if (introducer == '[') {
                at = skipControlSequence(line, at + 2);
            } else if (introducer == ']' || introducer == 'P' || introducer == 'X' || introducer == '^' ||
                       introducer == '_') {
                at = skipCommandString(line, at + 2);
            } else {
                at += 2;
            }
            continue;
        }
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            ++at;
            continue;
        }
        plain.push_back(line[at]);
        ++at;
    }
    return plain;
}

} // namespace tb
