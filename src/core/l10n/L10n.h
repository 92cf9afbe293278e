#pragma once

#include "core/analytics/HeadlineWindow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

class SettingsDomain;

// The composed texts of the interface: texts that take arguments, and the long
// help paragraphs. Each call reads the active language once and returns UTF-8
// in it, so any thread may build a text. Whole numbers are plain decimal
// without grouping; fractions always use a point, whatever the process locale.
namespace L10n {

// Counts and numbers.
std::string activityStreakDays(std::int64_t n);
std::string cooldownSeconds(std::int64_t n);
std::string minutesShort(std::int64_t n);
std::string cooldownMinutes(std::int64_t n);
std::string providerSessionCount(std::int64_t n);
std::string eventsCount(std::int64_t n);
std::string evShort(std::int64_t n);
std::string subagentsCount(std::int64_t n);
std::string eventsTimelineCount(std::int64_t n);
std::string sessionsOnDay(std::int64_t n);
std::string codexResetCardsAvailable(std::int64_t n);
std::string litellmUpdated(std::int64_t n);
// Without a total (below 1) only the completed count is shown.
std::string scanProgressSummary(std::int64_t completed, std::int64_t total);
std::string exportedEventsTo(std::int64_t n, std::string_view fileName);

// Pace and quota.
std::string paceDeficitRunsOut(std::int64_t percent, std::string_view eta);
std::string paceDeficit(std::int64_t percent);
std::string paceReserve(std::int64_t percent);
std::string fiveHBlockState(bool active);

// Texts around prepared pieces (times, durations, amounts, messages, versions).
std::string claudeRateLimitedRetryIn(std::string_view t,
                                     const std::optional<std::string>& lastUpdated = std::nullopt);
// A back-off after an HTTP 429 holds Codex polling until `until`.
std::string codexRateLimitedUntil(std::string_view until,
                                  const std::optional<std::string>& lastUpdated = std::nullopt);
// How long ago the shown Codex reading was taken (a relative phrase).
std::string codexReadingAge(std::string_view ago);
std::string codexResetCardsNextExpires(std::string_view t);
std::string codexResetCardsHelp(std::string_view list);
std::string headlineTokensSuffix(std::string_view x);
std::string tokensCount(std::string_view x);
std::string scanCurrentFile(std::string_view name);
std::string minutesLeft(std::string_view t);
std::string resetsRelative(std::string_view t);
std::string forecastResetsIn(std::string_view t);
std::string forecastHits100In(std::string_view t);
std::string forecastRunsOutIn(std::string_view t);
std::string trendsTodayShort(std::string_view x);
std::string trends7dShort(std::string_view x);
std::string trends30dShort(std::string_view x);
std::string lastRefreshed(std::string_view t);
std::string litellmRefreshFailed(std::string_view msg);
// The refresh of the prices at start could not fetch the list, why (a reason
// of the reason table), and at what time of day it is tried again.
std::string priceListNotFetched(std::string_view reason, std::string_view retryAt);
// The reason when what came back is not a price list.
std::string priceListUnreadable();
std::string exportFailed(std::string_view msg);
std::string historyFolderAuthorizationFailed(std::string_view msg);
std::string updateVersionAvailable(std::string_view v);
std::string updateCurrentVersion(std::string_view v);
// An absent or empty version gives the generic text.
std::string updateBadgeTitle(const std::optional<std::string>& v);
std::string updateBadgeHelp(const std::optional<std::string>& v);

// Storage.
// The disk under the data folder is full: new usage is not being saved.
std::string databaseDiskFull(std::string_view dataFolder);
// Why a write could not be stored, when the disk is not simply full.
enum class StorageFailureReason { ioError, readOnly, cannotOpen, permission };
// New usage is not being saved into the data folder, and why.
std::string databaseWriteFailed(std::string_view dataFolder, StorageFailureReason reason);
// The open database was found damaged: nothing more is written to it until a
// restart sets it aside. `notADatabase` when what is there is no database at
// all; `detail` is SQLite's words, kept in the English text.
std::string databaseDamaged(std::string_view file, bool notADatabase, std::string_view detail);
// A damaged database was set aside and a new one built in its place.
std::string databaseSetAside(std::string_view keptAs);
// What cannot be written, with the system's words for why.
enum class UnwritablePart { file, folder, database };
// Why a file that cannot be written cannot be shown read-only either.
enum class UnwritableDatabase { plain, walNeedsIndex, earlierSchema };
std::string databaseCannotBeWritten(std::string_view path, UnwritablePart part, std::string_view detail,
                                    UnwritableDatabase kind);
// The database opened read-only: stored figures are shown, new usage is not imported.
std::string databaseReadOnly(std::string_view path, UnwritablePart part, std::string_view detail);
// The data folder (or one of its missing parents) could not be made.
std::string databaseFolderUnavailable(std::string_view folder, std::string_view detail);

// Headline window.
std::string headlineWindowLabel(HeadlineWindow window);
std::string headlineApiEquivalent(HeadlineWindow window);
std::string dashboardHeadlineStatline(HeadlineWindow window, std::string_view usd, std::string_view tokens,
                                      std::int64_t sessions);
std::string dashboardHeadlineStatlineEmpty(HeadlineWindow window);

// Formatted numbers.
std::string burnPerHour(double dollarsPerHour);
// Tokens per minute in compact notation, in the token-format locale of the
// application's settings domain (or of `tokenFormatDomain`).
std::string forecastPaceClaude(double costPerHr, double tokensPerMin);
std::string forecastPaceClaude(double costPerHr, double tokensPerMin,
                               const SettingsDomain& tokenFormatDomain);
std::string forecastPaceCodex(double percentPerHr);
std::string trendsDeltaPriorMonth(double percent);
std::string compositionInsightWithDelta(std::string_view model, double percent, double pp);
std::string compositionInsightFlat(std::string_view model, double percent);

// Help paragraphs.
std::string menuBarHiddenHintTitle();
std::string menuBarHiddenHintBody();
std::string dashboardEmptyScanLine();
std::string menuBarHelpStep3();
std::string launchAtLoginHelp();
std::string showDockIconHelp();
std::string claudeOAuthExplanation();
std::string historyFoldersHelp();
std::string setupNotCompleteBody();
std::string mirrorClaudeCredsHelp();

} // namespace L10n
} // namespace tb
