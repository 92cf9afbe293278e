/*
 * Builds the Dashboard's Forecast cards, one for each enabled provider that the filter lets
 * through, Codex before Claude. The Codex card takes its windows from the live rate limits when
 * there are any, else from the stored quota snapshot; its burn rates always come from the stored
 * snapshot. The Claude card takes its windows from the usage figures and, without a 5-hour figure,
 * from the share of five hours the current billing block has run. QuotaProgressRow::render turns
 * one such row into its percent, bar fraction, alert and trailing text for a given display mode
 * and moment.
 */
#include "features/dashboard/ForecastModel.h"

#include "core/l10n/L10n.h"
#include "features/dashboard/DashboardTexts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tb {

namespace {

using Seconds = std::chrono::duration<double>;

// Positive when `to` is after `from`, with fractions of a second kept.
double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

// A used percent that is not a number or infinite counts as 0.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}


std::string fiveHourTitle() {
    return pickText("5-hour", "5 小时");
}
std::string sevenDayTitle() {
    return pickText("7-day", "7 天");
}

} // namespace

// A live snapshot wins whole: once it exists the stored one is not read, even for a window the
// live one lacks.
CodexForecastQuotaSelection
CodexForecastQuotaSelection::make(const std::optional<RateLimitSnapshot>& live,
                                  const std::optional<CodexQuotaSnapshot>& stored) {
    CodexForecastQuotaSelection selection;
    if (live) {
        if (live->primary) {
            selection.primary = Window{live->primary->usedPercent, live->primary->resetAt};
        }
        if (live->secondary) {
            selection.secondary = Window{live->secondary->usedPercent, live->secondary->resetAt};
        }
        return selection;
    }
    if (stored) {
        if (stored->primary) {
            selection.primary = Window{stored->primary->usedPercent, stored->primary->resetsAt};
        }
        if (stored->secondary) {
            selection.secondary = Window{stored->secondary->usedPercent, stored->secondary->resetsAt};
        }
    }
    return selection;
}

// Whole units are truncated, not rounded: 93784 s gives "1d 2h", 5400 s gives "1h 30m", 59 s gives
// "0m". Zero, negative and NaN all fail the test below and give a dash.
std::string QuotaProgressRow::formatRemaining(double seconds) {
    if (!(seconds > 0)) {
        return "—";
    }
    // Clamped before the conversion: no real reset is that far away.
    constexpr double limit = 9.0e18;
    // 9.0e18 lies just inside the range of std::int64_t, so the cast cannot overflow.
    const auto s = static_cast<std::int64_t>(std::min(seconds, limit));
    char buffer[64];
    if (s >= 86400) {
        std::snprintf(buffer, sizeof buffer, "%lldd %lldh", static_cast<long long>(s / 86400),
                      static_cast<long long>(s % 86400 / 3600));
    } else if (s >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%lldh %lldm", static_cast<long long>(s / 3600),
                      static_cast<long long>(s % 3600 / 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lldm", static_cast<long long>(s / 60));
    }
    return buffer;
}

QuotaProgressRowState QuotaProgressRow::render(const QuotaProgressRowInput& row,
                                               ForecastDisplayMode settingsMode, Instant now) {
    // A row's own mode beats the setting; the Claude block row forces the used mode.
    const ForecastDisplayMode mode = row.displayModeOverride.value_or(settingsMode);
    const double used = finiteOrZero(row.usedPercent);
    const double clamped = std::clamp(used, 0.0, 100.0);
    // Only the shown figure is clamped; `used` stays raw for the alert and the burn test, so 130%
    // used shows 100% (or 0% remaining) and still alerts.
    const double shown = mode == ForecastDisplayMode::remaining ? 100.0 - clamped : clamped;
    // A reset already past counts as zero seconds left.
    const double remaining = std::max(0.0, secondsBetween(now, row.resetsAt));

    QuotaProgressRowState state;
    state.title = row.title;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f%%", shown);
    state.percentText = percent;
    state.fraction = shown / 100.0;
    state.alert = used >= 80;

    // Burn rates at or below 0.001% a minute are ignored, as is a window already at 100%.
    if (row.burn && row.burn->percentPerMinute > 0.001 && used < 100) {
        // Example: 60% used at 0.5% a minute reaches 100% in 80 minutes; with the reset 7200 s
        // (120 minutes) away, 80 < 120, so the row reads as running out in "1h 20m" and is marked
        // an estimate.
        const double minutesToFull = (100.0 - used) / row.burn->percentPerMinute;
        if (minutesToFull < remaining / 60.0) {
            const std::string t = formatRemaining(minutesToFull * 60.0);
            state.trailingText = mode == ForecastDisplayMode::remaining ? L10n::forecastRunsOutIn(t)
                                                                        : L10n::forecastHits100In(t);
            state.trailingIsEstimate = true;
            return state;
        }
    }
    state.trailingText = L10n::forecastResetsIn(formatRemaining(remaining));
    return state;
}

std::string ForecastSection::title() {
    return pickText("Forecast", "预测");
}

ForecastCard ForecastSection::codexCard(const ForecastInputs& inputs) {
    const auto& stored = inputs.codexQuota;
    const auto selection = CodexForecastQuotaSelection::make(inputs.liveCodexRateLimits, stored);
    const auto burnOf = [&](const char* bucket) -> std::optional<CodexBurnRate> {
        if (!stored) {
            return std::nullopt;
        }
        const auto found = stored->burn.find(bucket);
        return found == stored->burn.end() ? std::nullopt : std::optional(found->second);
    };

    std::optional<CodexBurnRate> paceBurn;
    // The pace follows the primary window when it has a burn rate; otherwise the secondary
    // window's rate, which may be absent. A primary window without a rate and no secondary window
    // leaves no pace.
    if (selection.primary && burnOf("primary")) {
        paceBurn = burnOf("primary");
    } else if (selection.secondary) {
        paceBurn = burnOf("secondary");
    }

    ForecastCard card;
    card.provider = "codex";
    card.label = "Codex";
    // Rows are added below only for windows present, so an empty card has no rows.
    card.isEmpty = !selection.primary && !selection.secondary;
    card.emptyText = pickText("Sign in via codex CLI to see live 5h / 7d quota.",
                              "通过 codex CLI 登录以查看实时 5 小时 / 7 天配额。");
    if (selection.primary) {
        card.rows.push_back({fiveHourTitle(), selection.primary->usedPercent, selection.primary->resetsAt,
                             burnOf("primary"), std::nullopt});
    }
    if (selection.secondary) {
        card.rows.push_back({sevenDayTitle(), selection.secondary->usedPercent, selection.secondary->resetsAt,
                             burnOf("secondary"), std::nullopt});
    }
    // Rates too near zero in either direction give no pace text; the rate is passed per hour.
    if (paceBurn && std::abs(paceBurn->percentPerMinute) > 0.0005) {
        card.paceText = L10n::forecastPaceCodex(paceBurn->percentPerMinute * 60);
    }
    return card;
}

ForecastCard ForecastSection::claudeCard(const ForecastInputs& inputs, Instant now) {
    const std::optional<BillingBlocks::Block> block =
        inputs.blocks ? inputs.blocks->currentBlock : std::nullopt;
    const std::optional<BillingBlocks::BurnRate> burnRate =
        inputs.blocks ? inputs.blocks->burnRate : std::nullopt;
    const auto fiveHour = inputs.claudeUsage ? inputs.claudeUsage->fiveHour : std::nullopt;
    const auto sevenDay = inputs.claudeUsage ? inputs.claudeUsage->sevenDay : std::nullopt;

    ForecastCard card;
    card.provider = "claude";
    card.label = "Claude";
    if (block) {
        std::string joined;
        for (const auto& model : block->models) {
            if (!joined.empty()) {
                joined += " · ";
            }
            joined += model;
        }
        card.tooltip = joined;
    }
    // The card is empty only when it has neither usage window nor billing block.
    card.isEmpty = !fiveHour && !sevenDay && !block;
    card.emptyText = pickText("Run a Claude Code session to see the active 5h block.",
                              "启动一个 Claude Code 会话以查看活跃的 5 小时窗口。");
    if (fiveHour) {
        card.rows.push_back(
            {fiveHourTitle(), fiveHour->usedPercent, fiveHour->resetAt, std::nullopt, std::nullopt});
    } else if (block) {
        // 18000 s is five hours: a block started 90 minutes ago gives 5400 / 18000 = 0.3, shown as
        // 30%. A clock before the start gives 0, and an inactive block shows full.
        const double elapsed = secondsBetween(block->startTime, now);
        double fraction = 1;
        if (block->isActive) {
            fraction = elapsed < 0 ? 0 : std::min(elapsed / 18000.0, 1.0);
        }
        card.rows.push_back(
            {fiveHourTitle(), fraction * 100.0, block->endTime, std::nullopt, ForecastDisplayMode::used});
    }
    if (sevenDay) {
        card.rows.push_back(
            {sevenDayTitle(), sevenDay->usedPercent, sevenDay->resetAt, std::nullopt, std::nullopt});
    }
    if (burnRate) {
        card.paceText = L10n::forecastPaceClaude(burnRate->costPerHour, burnRate->tokensPerMinute);
    }
    return card;
}

std::vector<ForecastCard> ForecastSection::cards(const ForecastInputs& inputs, Instant now) {
    std::vector<ForecastCard> result;
    // Each card needs both the filter to allow it and the provider to be enabled; the order here
    // is the order on screen.
    if (inputs.providerFilter != ProviderFilter::claude && inputs.enabledProviders.contains("codex")) {
        result.push_back(codexCard(inputs));
    }
    if (inputs.providerFilter != ProviderFilter::codex && inputs.enabledProviders.contains("claude")) {
        result.push_back(claudeCard(inputs, now));
    }
    return result;
}

} // namespace tb
