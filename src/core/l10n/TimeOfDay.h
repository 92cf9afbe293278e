#pragma once

#include "core/l10n/Language.h"

#include <chrono>
#include <string>

namespace tb::TimeOfDay {

// `time` as a short time of day ("2:35 PM", "14:35") in the interface
// language ("en" or "zh-Hans") and the host's time zone, read at each call.
std::string shortTime(std::chrono::system_clock::time_point time, Language language);
std::string shortTime(std::chrono::system_clock::time_point time);

} // namespace tb::TimeOfDay
