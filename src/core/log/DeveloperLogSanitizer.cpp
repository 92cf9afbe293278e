#include "core/log/DeveloperLogSanitizer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace tb::DeveloperLogSanitizer {

namespace {

constexpr std::string_view redactedTemplate = "$1<redacted>";
constexpr std::string_view truncationPrefix = "...[truncated; original_chars=";
// ICU strings are indexed by 32-bit integers; longer input is cut before it
// is converted rather than overflowing that index.
constexpr std::size_t maxInputBytes = std::size_t{1} << 30;

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min(text.size(), maxInputBytes))));
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicode(pattern), 0, parseError, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return compiled;
}

// Compiled once, shared by every thread: a RegexPattern is immutable, and
// each call makes its own matcher.
// The cookie header and the labelled forms come first, so that a value a
// later, looser pattern would cut short is already hidden whole. Never
// destroyed: a worker may still log while the process ends.
using Patterns = std::array<std::unique_ptr<icu::RegexPattern>, 11>;
const Patterns& patterns() {
    static const Patterns& compiled = *new Patterns{compile(cookieHeaderPattern),
                                                    compile(authorizationPattern),
                                                    compile(tokenPattern),
                                                    compile(jsonMemberPattern),
                                                    compile(singleQuotedMemberPattern),
                                                    compile(escapedJsonMemberPattern),
                                                    compile(credentialLabelPattern),
                                                    compile(bearerPattern),
                                                    compile(basicPattern),
                                                    compile(urlPasswordPattern),
                                                    compile(tokenShapePattern)};
    return compiled;
}

bool replaceAll(const icu::RegexPattern* pattern, icu::UnicodeString& text) {
    if (!pattern) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    // find() with a status, unlike replaceAll(), reports a matcher that gave
    // up (its backtracking stack is bounded) instead of finding nothing.
    const icu::UnicodeString replacement = unicode(redactedTemplate);
    icu::UnicodeString replaced;
    while (matcher->find(status)) {
        matcher->appendReplacement(replaced, replacement, status);
        if (U_FAILURE(status)) {
            return false;
        }
    }
    if (U_FAILURE(status)) {
        return false;
    }
    matcher->appendTail(replaced);
    matcher.reset();
    text = std::move(replaced);
    return true;
}

// Redacts in place; false when a pass could not run, in which case nothing
// of the text may be shown.
bool redactInPlace(icu::UnicodeString& text) {
    for (const auto& pattern : patterns()) {
        if (!replaceAll(pattern.get(), text)) {
            return false;
        }
    }
    return true;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string redact(std::string_view text) {
    icu::UnicodeString unicodeText = unicode(text);
    if (!redactInPlace(unicodeText)) {
        return "<redacted>";
    }
    return utf8(unicodeText);
}

std::string hideValues(std::string_view text, const std::vector<std::string>& secrets) {
    std::string plain(text);
    for (const std::string& secret : secrets) {
        // A very short value would blank ordinary words.
        if (secret.size() < 8) {
            continue;
        }
        constexpr std::string_view marker = "<redacted>";
        for (std::size_t at = plain.find(secret); at != std::string::npos;
             at = plain.find(secret, at + marker.size())) {
            plain.replace(at, secret.size(), marker);
        }
    }
    return plain;
}

std::string redact(std::string_view text, const std::vector<std::string>& secrets) {
    return redact(hideValues(text, secrets));
}

std::string sanitize(std::string_view text) {
    icu::UnicodeString unicodeText = unicode(text);
    if (!redactInPlace(unicodeText)) {
        return "<redacted>";
    }
    // A character is at least one UTF-16 unit, so a short text needs no count.
    if (static_cast<std::size_t>(unicodeText.length()) <= maxCharacters) {
        return utf8(unicodeText);
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        return "<redacted>";
    }
    characters->setText(unicodeText);
    std::int64_t count = 0;
    std::int32_t cut = unicodeText.length();
    for (std::int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE;
         boundary = characters->next()) {
        ++count;
        if (count == static_cast<std::int64_t>(maxCharacters)) {
            cut = boundary;
        }
    }
    if (count <= static_cast<std::int64_t>(maxCharacters)) {
        return utf8(unicodeText);
    }
    std::string out = utf8(icu::UnicodeString(unicodeText, 0, cut));
    out += truncationPrefix;
    out += std::to_string(count);
    out += "]";
    return out;
}

} // namespace tb::DeveloperLogSanitizer
