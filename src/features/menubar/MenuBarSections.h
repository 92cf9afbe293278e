#pragma once

#include "app/ScanProgress.h"
#include "core/analytics/BillingBlocks.h"
#include "core/analytics/HeadlineWindow.h"
#include "core/analytics/ReadModels.h"
#include "core/claude/ClaudeUsageSnapshot.h"
#include "core/l10n/Language.h"
#include "core/models/CodexResetCreditsSnapshot.h"
#include "core/models/QuotaPaceLabel.h"
#include "core/models/RateLimitSnapshot.h"
#include "services/settings/SettingsStore.h"

#include <chrono>
#include <optional>
#include <QVariantMap>
#include <string>

// The parts of the popover, each a pure function of its values and `now`,
// giving the QVariantMap its QML part binds. Colours are theme role names.
namespace tb::MenuBarSections {

using WallTime = std::chrono::system_clock::time_point;

// (used / 100) / elapsed fraction of the window; nothing when the window
// length or the elapsed part is not positive (or not a number).
std::optional<double> paceRatio(double usedPercent, double windowDuration, double secondsUntilReset);
// The pace label of a live window at `now`.
std::optional<QuotaPaceLabel::Result> paceLabel(double usedPercent, double windowDuration, WallTime resetAt,
                                                WallTime now);

// A quota row's map, built at `now` in the active language.
QVariantMap quotaRow(const std::string& title, double usedPercent, WallTime resetAt,
                     std::optional<QuotaPaceLabel::Result> pace, SettingsStore::QuotaDisplayMode mode,
                     WallTime now);

// Reset cards.
QVariantMap resetCreditsRow(const CodexResetCreditsSnapshot& snapshot);

// The provider card's summary (without its tail).
QVariantMap providerCard(const std::string& label, const std::string& accent, const ProviderStats& stats,
                         HeadlineWindow window, const std::string& tokenLocale);

// Claude five-hour block row.
std::string formatMinutes(std::int64_t minutes);
double blockProgress(const BillingBlocks::Block& block, WallTime now);
std::string progressColor(double progress);
std::string projectionColor(double costUSD, double projectedTotal);
QVariantMap claude5hRow(const BillingBlocks::Block& block, const std::optional<BillingBlocks::BurnRate>& burn,
                        const std::optional<BillingBlocks::Projection>& projection,
                        const std::string& tokenLocale, WallTime now);

// The advice for a failed reset-card fetch, and whether that failure is of
// the sign-in class (no credentials, folder not authorised, token refused),
// which is told also while reset cards are shown.
std::string codexResetCreditsErrorHint(const std::string& error);
bool codexResetCreditsErrorIsAuthClass(const std::string& error);

// Claude section helpers.
std::string claudeErrorHint(const std::string& error);
std::string cooldownDurationLabel(double seconds);
std::string claudeRateLimitLastUpdatedLabel(WallTime capturedAt);
// The back-off notice at `now`, or nothing once the back-off has ended.
std::optional<std::string> claudeRateLimitNotice(WallTime cooldownUntil,
                                                 std::optional<WallTime> lastReadingAt, WallTime now);

// A Codex reading may lag its poll interval by one back-off (a failed or
// rate-limited poll) before the popover says how old it is.
inline constexpr std::chrono::seconds codexStaleAllowance{300};
// What the Codex section says above its rows: until when a back-off after
// an HTTP 429 holds polling (and when the shown reading was taken), or how
// old a reading is that is older than its poll interval plus the allowance.
std::optional<std::string> codexStatusNote(std::optional<WallTime> cooldownUntil,
                                           std::optional<WallTime> readingAt,
                                           std::chrono::seconds pollInterval, WallTime now);

// Scan status: empty map without a scan.
double scanProgressValue(const ScanProgress& progress);
QVariantMap scanStatus(const std::optional<ScanProgress>& progress);

// Update badge: the help and the accessibility label for a version.
QVariantMap updateBadge(const std::optional<std::string>& version);

} // namespace tb::MenuBarSections
