/*
 * Trims Unicode whitespace from UTF-8 text and case-folds it, and exposes the folding to SQL as a
 * one-argument function. trimmed and isBlank return views into the caller's text. caseFolded
 * builds a new string: byte by byte for pure ASCII, and through UTF-16 with ICU otherwise.
 * registerCaseFold installs foldFunction, which reports caseFolded's exceptions as SQL errors.
 */
#include "core/analytics/UnicodeText.h"

#include <sqlite3.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace tb::UnicodeText {

namespace {

bool isSpace(UChar32 c) {
    // Malformed UTF-8 decodes to a negative code point, which counts as not space, so trimming
    // stops at it.
    return c >= 0 && u_isUWhiteSpace(c);
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

void foldFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const int length = sqlite3_value_bytes(arguments[0]);
    // Exceptions must not cross the C callback, so each std::exception becomes an error result of
    // the SQL call.
    try {
        const std::string folded =
            caseFolded(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(length)));
        sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

} // namespace

std::string_view trimmed(std::string_view text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(data, next, length, c);
        if (!isSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // Walking back is bounded by start, so the loops never cross, and all-space text gives an
        // empty view. For example, "  ab " ends with start 2 and end 4, giving "ab".
        U8_PREV(data, start, previous, c);
        if (!isSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

std::string caseFolded(std::string_view text) {
    // Lower-casing ASCII letters gives the same result as full folding for them, so ICU is
    // skipped.
    if (isAscii(text)) {
        std::string folded(text);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return folded;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t wideLength = 0;
    const auto length = static_cast<int32_t>(text.size());
    // This first call only measures the UTF-16 length, and the overflow status it reports is then
    // cleared. Malformed bytes become U+FFFD.
    u_strFromUTF8WithSub(nullptr, 0, &wideLength, text.data(), length, 0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> wide(static_cast<std::size_t>(wideLength) + 1);
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, text.data(), length,
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot read text for case folding: ") + u_errorName(status));
    }
    // Full folding may lengthen the text (ß becomes ss).
    std::vector<UChar> folded(static_cast<std::size_t>(wideLength) * 3 + 1);
    int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(),
                                         wideLength, U_FOLD_CASE_DEFAULT, &status);
    // If three units per input unit were too few, the call reports the length it needs and runs
    // again with a buffer of that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        folded.resize(static_cast<std::size_t>(foldedLength) + 1);
        foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), wide.data(),
                                     wideLength, U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot fold case: ") + u_errorName(status));
    }
    int32_t utf8Length = 0;
    // Another measuring call. The second call writes exactly utf8Length bytes with no room for a
    // terminator, so the not-terminated warning is accepted.
    u_strToUTF8(nullptr, 0, &utf8Length, folded.data(), foldedLength, &status);
    status = U_ZERO_ERROR;
    std::string result(static_cast<std::size_t>(utf8Length), '\0');
    u_strToUTF8(result.data(), utf8Length, &utf8Length, folded.data(), foldedLength, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        throw std::runtime_error(std::string("cannot write folded text: ") + u_errorName(status));
    }
    return result;
}

void registerCaseFold(SQLite::Database& db) {
    // Installing it again would expire every prepared statement of the
    // connection, so a connection that has it is left alone.
    {
        SQLite::Statement installed(db, "SELECT 1 FROM pragma_function_list WHERE name = ?");
        installed.bind(1, caseFoldFunctionName);
        if (installed.executeStep()) {
            return;
        }
    }
    // The deterministic and innocuous flags let SQLite use the function in index expressions and
    // schema code.
    const int rc = sqlite3_create_function_v2(db.getHandle(), caseFoldFunctionName, 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              foldFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw SQLite::Exception(db.getHandle(), rc);
    }
}

} // namespace tb::UnicodeText
