/*
 * Maps each session sort to its stored text, back from that text, and to its control label in
 * English or Simplified Chinese. recent is the fallthrough of both switches, so a value outside
 * the enum also reads as recent.
 */
#include "core/analytics/SessionSort.h"

#include "core/l10n/Language.h"

namespace tb {

const char* rawValue(SessionSort sort) {
    switch (sort) {
    case SessionSort::value:
        return "value";
    case SessionSort::tokens:
        return "tokens";
    case SessionSort::recent:
        break;
    }
    return "recent";
}

// Matching is exact and case-sensitive, and unknown text gives nothing.
std::optional<SessionSort> sessionSortFromRawValue(std::string_view text) {
    for (const SessionSort sort : allSessionSorts) {
        if (text == rawValue(sort)) {
            return sort;
        }
    }
    return std::nullopt;
}

std::string label(SessionSort sort) {
    const bool zh = ActiveLanguage::get() == Language::simplifiedChinese;
    switch (sort) {
    case SessionSort::value:
        return zh ? "金额最高" : "Highest value";
    case SessionSort::tokens:
        return zh ? "Token 最多" : "Most tokens";
    case SessionSort::recent:
        break;
    }
    return zh ? "最近" : "Most recent";
}

} // namespace tb
