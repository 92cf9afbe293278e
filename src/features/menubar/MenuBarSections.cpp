/*
 * Pure helpers that turn quota, billing-block, scan, error and update data into QVariantMaps or
 * localised strings for menu bar sections. Texts come from MenuBarTexts and L10n, and functions
 * that format dates or build quota rows read ActiveLanguage on each call. Times are wall-clock
 * values compared against a now passed in by the caller, so the results are deterministic for
 * given inputs.
 */
#include "features/menubar/MenuBarSections.h"

#include "core/l10n/L10n.h"
#include "features/menubar/MenuBarTexts.h"
#include "features/shared/Formatters.h"
#include "features/shared/QuotaRow.h"

#include <cmath>
#include <limits>
#include <QVariantList>

namespace tb::MenuBarSections {
namespace {

// Negative when later precedes earlier; callers rely on that sign to detect a past reset or an
// ended cooldown.
double secondsBetween(WallTime later, WallTime earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

// Stops at the first overflow and returns the bound in the direction of the value that overflowed,
// ignoring the rest; for example, max plus 1 gives max.
std::int64_t saturatingSum(std::initializer_list<std::int64_t> values) {
    std::int64_t total = 0;
    for (std::int64_t value : values) {
        if (__builtin_add_overflow(total, value, &total)) {
            return value > 0 ? std::numeric_limits<std::int64_t>::max()
                             : std::numeric_limits<std::int64_t>::min();
        }
    }
    return total;
}

} // namespace

// Use relative to elapsed time: 50% used with 9000 of 18000 s left means elapsed 9000, fraction
// 0.5, ratio 1.0. The negated tests also turn NaN into nullopt.
std::optional<double> paceRatio(double usedPercent, double windowDuration, double secondsUntilReset) {
    if (!(windowDuration > 0)) {
        return std::nullopt;
    }
    const double elapsed = windowDuration - secondsUntilReset;
    // A reset farther away than one window length leaves no elapsed time, so no ratio is given.
    if (!(elapsed > 0)) {
        return std::nullopt;
    }
    const double fraction = elapsed / windowDuration;
    if (!(fraction > 0)) {
        return std::nullopt;
    }
    return (usedPercent / 100) / fraction;
}

std::optional<QuotaPaceLabel::Result> paceLabel(double usedPercent, double windowDuration, WallTime resetAt,
                                                WallTime now) {
    const double untilReset = secondsBetween(resetAt, now);
    // The ratio uses the raw time to reset, but the label gets it floored at 0 once the reset has
    // passed.
    return QuotaPaceLabel::make(usedPercent, paceRatio(usedPercent, windowDuration, untilReset),
                                std::max(0.0, untilReset));
}

QVariantMap quotaRow(const std::string& title, double usedPercent, WallTime resetAt,
                     std::optional<QuotaPaceLabel::Result> pace, SettingsStore::QuotaDisplayMode mode,
                     WallTime now) {
    const QuotaRow row{title, usedPercent, resetAt, std::move(pace)};
    // The row's display text depends on the mode, the now and the active language read at this
    // moment.
    return QuotaRow::toVariant(row.display(mode, now, ActiveLanguage::get()));
}

QVariantMap resetCreditsRow(const CodexResetCreditsSnapshot& snapshot) {
    const Language language = ActiveLanguage::get();
    const std::int64_t count = snapshot.availableCount();
    const auto& credits = snapshot.credits();
    std::string detail;
    // The detail falls through three cases: the first listed credit's expiry if any credit is
    // listed; "no active cards" when the count is below 1; otherwise expirations are unavailable
    // despite a positive count.
    if (!credits.empty()) {
        detail = L10n::codexResetCardsNextExpires(
            Formatters::mediumDateShortTime(credits.front().expiresAt, language));
    } else if (count < 1) {
        detail = MenuBarTexts::noActiveCards.get();
    } else {
        detail = MenuBarTexts::expirationsUnavailable.get();
    }
    std::string help = detail;
    // With credits, the help lists every credit's expiry as "- " lines separated by newlines;
    // without them it repeats the detail.
    if (!credits.empty()) {
        std::string lines;
        for (const auto& credit : credits) {
            if (!lines.empty()) {
                lines += "\n";
            }
            lines += "- " + Formatters::mediumDateMediumTime(credit.expiresAt, language);
        }
        help = L10n::codexResetCardsHelp(lines);
    }
    return {
        {"title", MenuBarTexts::resetCards.q()},
        {"countText",
         count < 1 ? MenuBarTexts::noActiveCards.q() : qs(L10n::codexResetCardsAvailable(count))},
        {"countColor", count < 1 ? "secondary" : "blue"},
        {"detailText", qs(detail)},
        {"help", qs(help)},
    };
}

QVariantMap providerCard(const std::string& label, const std::string& accent, const ProviderStats& stats,
                         HeadlineWindow window, const std::string& tokenLocale) {
    // Any window other than last30d reads the 7-day figures.
    const bool last30 = window == HeadlineWindow::last30d;
    const double value = last30 ? stats.last30dValueUSD : stats.last7dValueUSD;
    const std::int64_t tokens = last30 ? stats.last30dTokens : stats.last7dTokens;
    const std::int64_t sessions = last30 ? stats.last30dSessionCount : stats.last7dSessionCount;
    // hasData counts events in general, not in the chosen window, so a card can have data yet show
    // zero for the window.
    const bool hasData = stats.eventCount >= 1;
    return {
        {"label", qs(label)},
        {"accent", qs(accent)},
        {"hasData", hasData},
        {"sessionText", hasData ? qs(L10n::providerSessionCount(sessions)) : MenuBarTexts::noDataYet.q()},
        {"sessionColor", hasData ? "secondary" : "tertiary"},
        {"sessionHelp", hasData ? MenuBarTexts::apiEquivalentHelp.q() : QString()},
        {"windowLabel", qs(L10n::headlineApiEquivalent(window))},
        {"help", MenuBarTexts::apiEquivalentHelp.q()},
        {"valueText", qs(Formatters::currencyUSD(value))},
        {"valueColor", hasData ? "primary" : "secondary"},
        {"tokenText", hasData
                          ? qs(L10n::headlineTokensSuffix(Formatters::compactInteger(tokens, tokenLocale)))
                          : QString()},
    };
}

// For example, 45 gives "45m", 120 gives "2h" and 135 gives "2h 15m".
std::string formatMinutes(std::int64_t minutes) {
    if (minutes >= 60) {
        const std::int64_t hours = minutes / 60;
        const std::int64_t rest = minutes % 60;
        return rest == 0 ? std::to_string(hours) + "h"
                         : std::to_string(hours) + "h " + std::to_string(rest) + "m";
    }
    return std::to_string(minutes) + "m";
}

double blockProgress(const BillingBlocks::Block& block, WallTime now) {
    // An inactive block reads as full, giving a 100% bar.
    if (!block.isActive) {
        return 1;
    }
    const double p = secondsBetween(now, block.startTime) / static_cast<double>(BillingBlocks::blockSeconds);
    // Elapsed time over the block length, clamped to 0 to 1; a non-finite ratio reads as 0.
    return std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0);
}

std::string progressColor(double progress) {
    // Below 0.6 is green, 0.6 up to 0.85 is orange, and 0.85 or more is red.
    if (progress < 0.6) {
        return "green";
    }
    return progress < 0.85 ? "orange" : "red";
}

std::string projectionColor(double costUSD, double projectedTotal) {
    if (costUSD <= 0) {
        return "green";
    }
    // The floor keeps the division finite for tiny costs; for example, a cost of 2 projected to 5
    // gives 2.5, which is orange.
    const double ratio = projectedTotal / std::max(costUSD, 0.0001);
    if (ratio < 1.5) {
        return "green";
    }
    return ratio < 3.0 ? "orange" : "red";
}

QVariantMap claude5hRow(const BillingBlocks::Block& block, const std::optional<BillingBlocks::BurnRate>& burn,
                        const std::optional<BillingBlocks::Projection>& projection,
                        const std::string& tokenLocale, WallTime now) {
    const double p = blockProgress(block, now);
    QVariantMap row{
        {"active", block.isActive},
        {"symbol", block.isActive ? "circle.fill" : "circle"},
        {"symbolColor", block.isActive ? "green" : "secondary"},
        {"stateText", qs(L10n::fiveHBlockState(block.isActive))},
        {"percentText", QString::number(static_cast<long long>(std::trunc(p * 100))) + "%"},
        {"progress", p},
        {"progressColor", qs(progressColor(p))},
        {"costText", qs(Formatters::currencyUSD(block.costUSD))},
        {"projectionText", QString()},
        {"projectionColor", "green"},
        {"timeLeftText", QString()},
        {"burnText", QString()},
    };
    // A projection replaces the burn text; the burn rate shows only when there is no projection,
    // and with neither the text fields stay empty.
    if (projection) {
        row["projectionText"] = qs("→ " + Formatters::currencyUSD(projection->totalCost));
        row["projectionColor"] = qs(projectionColor(block.costUSD, projection->totalCost));
        row["timeLeftText"] = qs(L10n::minutesLeft(formatMinutes(projection->remainingMinutes)));
    } else if (burn) {
        row["burnText"] = qs(L10n::burnPerHour(burn->costPerHour));
    }
    const auto& t = block.tokenCounts;
    // The four token counts are summed with saturation, so huge counts cap rather than wrap.
    row["tokensText"] = qs(Formatters::compactInteger(
        saturatingSum({t.input, t.output, t.cacheCreation, t.cacheRead}), tokenLocale));
    return row;
}

namespace {
enum class ResetCreditsFailure { noCredentials, folder, rejected, other };
// Classifies by substring, with the first match winning in the order shown.
ResetCreditsFailure resetCreditsFailure(const std::string& error) {
    const auto has = [&](const char* piece) {
        return error.find(piece) != std::string::npos;
    };
    if (has("No Codex ChatGPT credentials")) {
        return ResetCreditsFailure::noCredentials;
    }
    if (has("history folder not authorized")) {
        return ResetCreditsFailure::folder;
    }
    if (has("reset credits HTTP 401") || has("reset credits HTTP 403")) {
        return ResetCreditsFailure::rejected;
    }
    return ResetCreditsFailure::other;
}
} // namespace

std::string codexResetCreditsErrorHint(const std::string& error) {
    switch (resetCreditsFailure(error)) {
    case ResetCreditsFailure::noCredentials:
        return MenuBarTexts::resetHintNoCredentials.get();
    case ResetCreditsFailure::folder:
        return MenuBarTexts::resetHintFolder.get();
    case ResetCreditsFailure::rejected:
        return MenuBarTexts::resetHintRejected.get();
    case ResetCreditsFailure::other:
        break;
    }
    return MenuBarTexts::resetHintGeneric.get();
}

// True for any of the three recognised failures, and false only for unrecognised text.
bool codexResetCreditsErrorIsAuthClass(const std::string& error) {
    return resetCreditsFailure(error) != ResetCreditsFailure::other;
}

std::string claudeErrorHint(const std::string& error) {
    const auto has = [&](const char* piece) {
        return error.find(piece) != std::string::npos;
    };
    // The checks run in order, so an error naming both credentials and a rate limit gets the
    // credentials hint.
    if (has("noCredentials") || has("No Claude Code credentials")) {
        return MenuBarTexts::hintNoCredentials.get();
    }
    if (has("insufficientScope") || has("user:profile")) {
        return MenuBarTexts::hintScope.get();
    }
    if (has("unauthorized") || has("Claude token rejected")) {
        return MenuBarTexts::hintRejected.get();
    }
    if (has("rateLimited") || has("HTTP 429") || has("rate-limited")) {
        return MenuBarTexts::hintRateLimited.get();
    }
    return MenuBarTexts::hintGeneric.get();
}

std::string cooldownDurationLabel(double seconds) {
    // Partial seconds round up; NaN and non-positive values become 0.
    double rounded = std::ceil(seconds);
    if (!(rounded > 0)) {
        rounded = 0;
    }
    // Far beyond any back-off; keeps the conversion defined.
    const auto s = static_cast<std::int64_t>(std::min(rounded, 1e15));
    if (s <= 59) {
        return L10n::cooldownSeconds(s);
    }
    // Minutes round up: 60 s gives 1 minute, 61 s gives 2 and 119 s gives 2.
    return L10n::cooldownMinutes((s + 59) / 60);
}

std::string claudeRateLimitLastUpdatedLabel(WallTime capturedAt) {
    return Formatters::shortTime(capturedAt, ActiveLanguage::get());
}

std::optional<std::string> claudeRateLimitNotice(WallTime cooldownUntil,
                                                 std::optional<WallTime> lastReadingAt, WallTime now) {
    // Returns nothing once the cooldown has ended; the last-updated time is included only when a
    // reading exists.
    const double remaining = secondsBetween(cooldownUntil, now);
    if (!(remaining > 0)) {
        return std::nullopt;
    }
    std::optional<std::string> updated;
    if (lastReadingAt) {
        updated = claudeRateLimitLastUpdatedLabel(*lastReadingAt);
    }
    return L10n::claudeRateLimitedRetryIn(cooldownDurationLabel(remaining), updated);
}

std::optional<std::string> codexStatusNote(std::optional<WallTime> cooldownUntil,
                                           std::optional<WallTime> readingAt,
                                           std::chrono::seconds pollInterval, WallTime now) {
    const auto language = ActiveLanguage::get();
    // An active cooldown takes precedence over staleness; a future cooldown that has already
    // passed falls through to the age check.
    if (cooldownUntil && *cooldownUntil > now) {
        std::optional<std::string> updated;
        if (readingAt) {
            updated = Formatters::shortTime(*readingAt, language);
        }
        return L10n::codexRateLimitedUntil(Formatters::shortTime(*cooldownUntil, language), updated);
    }
    // Stale only when the age is strictly greater than the poll interval plus the allowance.
    if (readingAt && now - *readingAt > pollInterval + codexStaleAllowance) {
        return L10n::codexReadingAge(Formatters::relativeShort(*readingAt, now, language));
    }
    return std::nullopt;
}

double scanProgressValue(const ScanProgress& progress) {
    // Zero or negative totals give 0, and more completed files than total clamp to 1.
    if (progress.totalFiles < 1) {
        return 0;
    }
    const double value =
        static_cast<double>(progress.completedFiles) / static_cast<double>(progress.totalFiles);
    return std::clamp(value, 0.0, 1.0);
}

QVariantMap scanStatus(const std::optional<ScanProgress>& progress) {
    if (!progress) {
        // The hidden state carries only the visible flag, with no texts.
        return {{"visible", false}};
    }
    return {
        {"visible", true},
        {"title", MenuBarTexts::scanningHistory.q()},
        {"countText", qs(L10n::scanProgressSummary(progress->completedFiles, progress->totalFiles))},
        {"progress", scanProgressValue(*progress)},
        {"fileText", progress->currentFile ? qs(L10n::scanCurrentFile(*progress->currentFile)) : QString()},
    };
}

QVariantMap updateBadge(const std::optional<std::string>& version) {
    // The symbol and colour are fixed, and the version goes only into the localised help and
    // accessible name.
    return {
        {"symbol", "arrow.down.circle.fill"},
        {"color", "orange"},
        {"help", qs(L10n::updateBadgeHelp(version))},
        {"accessibleName", qs(L10n::updateBadgeTitle(version))},
    };
}

} // namespace tb::MenuBarSections
