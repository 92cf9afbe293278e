/*
 * Holds the two derived values of the read models: a stable id for each daily breakdown point and
 * a session's fallback title.
 */
#include "core/analytics/ReadModels.h"

#include "core/analytics/UnicodeText.h"
#include "core/l10n/Language.h"

#include <charconv>

namespace tb {

namespace {

// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceDateSeconds = 978307200.0;

} // namespace

std::string DailyBreakdownPoint::id() const {
    // Moves the seconds from the Unix epoch to the 2001 reference. For example, 2001-01-02 UTC
    // gives 86400; the fixed format prints it as "86400", so ".0" is appended.
    const double seconds =
        std::chrono::duration<double>(date.time_since_epoch()).count() - referenceDateSeconds;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string number(buffer, result.ptr);
    if (number.find('.') == std::string::npos) {
        number += ".0";
    }
    return provider + "-" + key + "-" + number;
}

std::string SessionRow::displayTitle() const {
    // The title is tried before the project name. A present but all-space value counts as absent.
    for (const auto* candidate : {&title, &projectName}) {
        if (*candidate) {
            const std::string_view text = UnicodeText::trimmed(**candidate);
            if (!text.empty()) {
                return std::string(text);
            }
        }
    }
    return ActiveLanguage::get() == Language::simplifiedChinese ? "未命名会话" : "Untitled session";
}

} // namespace tb
