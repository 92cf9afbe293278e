#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The order of the sessions list.
enum class SessionSort { recent, value, tokens };

inline constexpr std::array<SessionSort, 3> allSessionSorts{SessionSort::recent, SessionSort::value,
                                                            SessionSort::tokens};

// "recent", "value" or "tokens".
const char* rawValue(SessionSort sort);
std::optional<SessionSort> sessionSortFromRawValue(std::string_view text);

// The sort control's text in the active language.
std::string label(SessionSort sort);

} // namespace tb
