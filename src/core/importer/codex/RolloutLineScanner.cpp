/*
 * Finds the byte range of one top-level member's value in a single JSON object line without
 * parsing the whole line. valueRange walks the members in order, comparing each key as raw bytes
 * and stepping over each value with skipValue. skipValue picks its rule from the value's first
 * byte, and it skips strings and bracketed values in one pass. decodeStringLiteral then turns a
 * range that holds a string literal into text. The only state kept between calls is one simdjson
 * parser per thread, used for escaped strings.
 */
#include "core/importer/codex/RolloutLineScanner.h"

#include "core/importer/codex/CodexText.h"

#include <simdjson.h>

namespace tb::RolloutLineScanner {

namespace {

// Only the four JSON whitespace bytes count; any other byte, including other control bytes, stops
// a skip.
bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipWhitespace(std::string_view bytes, std::size_t i) {
    while (i < bytes.size() && isWhitespace(bytes[i])) {
        ++i;
    }
    return i;
}

// The index after the closing quote of the string whose opening quote is at
// `quote`; a backslash makes the byte after it literal.
std::optional<std::size_t> skipString(std::string_view bytes, std::size_t quote, std::size_t end) {
    // Returns nothing when no unescaped quote appears before `end`. A backslash in the last
    // position jumps past `end`, which also leaves the loop with nothing.
    std::size_t i = quote + 1;
    while (i < end) {
        const char c = bytes[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '"') {
            return i + 1;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

} // namespace

// After clamping `end` to the buffer, the first byte picks the rule. Strings and bracketed values
// are matched to their close, and a delimiter gives an empty value. Anything else (a number or
// literal) runs to the next comma or closing bracket, so trailing whitespace is included: `12}`
// from 0 gives 2, and `12 }` gives 3.
std::optional<std::size_t> skipValue(std::string_view bytes, std::size_t begin, std::size_t end) {
    if (end > bytes.size()) {
        end = bytes.size();
    }
    if (begin >= end) {
        return std::nullopt;
    }
    const char first = bytes[begin];
    if (first == '"') {
        return skipString(bytes, begin, end);
    }
    if (first == '{' || first == '[') {
        // One counter for both kinds of bracket: a mismatched pair is not
        // detected, which costs nothing on well-formed lines.
        std::size_t depth = 0;
        // The opening byte itself raises depth to one, so the value ends when depth returns to
        // zero.
        std::size_t i = begin;
        while (i < end) {
            const char c = bytes[i];
            // Strings are skipped whole so that brackets inside them are not counted.
            if (c == '"') {
                const auto after = skipString(bytes, i, end);
                if (!after) {
                    return std::nullopt;
                }
                i = *after;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
                if (depth == 0) {
                    return i + 1;
                }
            }
            ++i;
        }
        return std::nullopt;
    }
    // An empty value: the delimiter is not consumed, and the caller resumes at it.
    if (first == ',' || first == '}' || first == ']') {
        return begin;
    }
    std::size_t i = begin + 1;
    while (i < end && bytes[i] != ',' && bytes[i] != '}' && bytes[i] != ']') {
        ++i;
    }
    return i;
}

// The line must start, after whitespace, with `{` and one more byte. After that each pass reads a
// key, a colon and a value. Nested objects are stepped over whole by skipValue, so only top-level
// keys are ever compared. Reaching the end of the line, a closing brace where a key should be, or
// a value that cannot be skipped all give nothing.
std::optional<ByteRange> valueRange(std::string_view key, std::string_view line) {
    const std::size_t n = line.size();
    if (n == 0) {
        return std::nullopt;
    }
    std::size_t i = skipWhitespace(line, 0);
    if (i == n || line[i] != '{' || i + 1 >= n) {
        return std::nullopt;
    }
    ++i;
    for (;;) {
        // Commas are skipped like whitespace, so a leading or doubled comma is accepted.
        while (i < n && (isWhitespace(line[i]) || line[i] == ',')) {
            ++i;
        }
        if (i == n || line[i] != '"') {
            return std::nullopt;
        }
        const std::size_t keyBegin = i + 1;
        std::size_t j = keyBegin;
        // Any escape in the key rules out a match, since the raw bytes would differ from the
        // decoded key.
        bool escaped = false;
        while (j < n && line[j] != '"') {
            if (line[j] == '\\') {
                escaped = true;
                j += 2;
            } else {
                ++j;
            }
        }
        if (j >= n) {
            return std::nullopt;
        }
        // The key is compared byte for byte, so only the exact spelling of `key` between the
        // quotes matches.
        const bool matches = !escaped && line.substr(keyBegin, j - keyBegin) == key;
        i = j + 1;
        if (i >= n) {
            return std::nullopt;
        }
        i = skipWhitespace(line, i);
        if (i == n || line[i] != ':') {
            return std::nullopt;
        }
        i = skipWhitespace(line, i + 1);
        const std::size_t valueBegin = i;
        const auto valueEnd = skipValue(line, valueBegin, n);
        if (!valueEnd) {
            return std::nullopt;
        }
        if (matches) {
            return ByteRange{valueBegin, *valueEnd};
        }
        // The position now sits at the delimiter after the value; the next pass skips it if it is
        // a comma.
        i = *valueEnd;
        if (i == n) {
            return std::nullopt;
        }
    }
}

// After the bounds check, a literal with no backslash takes the fast path. Its first and last
// bytes are dropped as the quotes, and the rest goes through UTF-8 repair. A literal with an
// escape is parsed by simdjson as a whole document that must be a string.
std::optional<std::string> decodeStringLiteral(ByteRange range, std::string_view line) {
    if (range.end > line.size() || range.begin > range.end) {
        return std::nullopt;
    }
    const std::string_view literal = range.in(line);
    if (literal.find('\\') == std::string_view::npos) {
        if (literal.size() < 2) {
            return std::nullopt;
        }
        return CodexText::repairedUTF8(literal.substr(1, literal.size() - 2));
    }
    // One parser per thread keeps its buffers between calls. The decoded view points into it, so
    // the text is copied out before returning.
    thread_local simdjson::dom::parser parser;
    // simdjson reads past the end of its input, so the slice is copied into a padded buffer first.
    const simdjson::padded_string padded(literal);
    std::string_view text;
    if (parser.parse(padded).get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return std::string(text);
}

} // namespace tb::RolloutLineScanner
