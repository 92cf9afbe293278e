#pragma once

#include <string>

namespace tb {

// The fixed texts of the Sessions tab, the session detail, the event rows and
// their popover, in the active language at each call.
namespace SessionsTexts {

// The Chinese literal when Simplified Chinese is active, else the English one.
std::string pick(const char* english, const char* chinese);

std::string searchPlaceholder();
std::string sortTitle();
std::string noMatchingSessions();
std::string selectSessionPlaceholder();

std::string statValue();
std::string statTokens();
std::string statEvents();
std::string statStarted();
std::string inferredModel();
std::string inferredModelHelp();
std::string modelsInThisSession();
std::string untitledSubagent();
std::string noUsageEventsRecorded();

std::string columnTime();
std::string columnModel();
std::string columnTokens();
std::string columnCost();

std::string popoverCache();
std::string popoverHitRate();
std::string popoverInput();
std::string popoverOutput();
std::string popoverReasoning();
std::string popoverTotal();
std::string popoverInferredWarning();

std::string inferredCostHelp();
std::string subagentsTitle();
std::string subagentsHelp();

} // namespace SessionsTexts
} // namespace tb
