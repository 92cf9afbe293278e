#pragma once

#include <string>

namespace tb {

// The fixed texts of the History tab, in the active language at each call.
namespace HistoryTexts {

std::string daysTitle();
std::string noUsageHistory();
std::string selectDayPlaceholder();
std::string statValue();
std::string statTokens();
std::string statSessions();
std::string statEvents();
std::string modelsUsedToday();
std::string noSessions();
std::string noEvents();

} // namespace HistoryTexts
} // namespace tb
