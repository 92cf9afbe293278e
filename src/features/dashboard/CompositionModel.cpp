/*
 * Turns a composition section's 30-day model and provider shares into bar rows and an insight
 * sentence. Both row builders drop shares with neither tokens nor spend and sort the rest by
 * tokens, largest first, with ties kept in input order. Each row gets two fractions: its tokens
 * over a total, for the percentage, and over the largest kept share, for the bar length. The
 * insight compares the first model share's part of the 30-day spend with the same model's part of
 * the prior 30 days.
 */
#include "features/dashboard/CompositionModel.h"

#include "core/l10n/L10n.h"
#include "features/dashboard/DashboardFormat.h"

#include <algorithm>

namespace tb {

namespace {

// Only ASCII capitals change, byte by byte, so UTF-8 bytes pass through untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

template <class Share> bool hasUsage(const Share& share) {
    // A share with spend but no tokens still counts and gives a row with a zero-length bar.
    return share.tokens > 0 || share.valueUSD > 0;
}

template <class Share> std::int64_t largestTokens(const std::vector<Share>& shares) {
    std::int64_t largest = 0;
    for (const auto& share : shares) {
        largest = std::max(largest, share.tokens);
    }
    // Clamping to 1 keeps the bar division finite when every kept share has zero tokens, e.g. 0
    // over 1 gives 0.
    return largest <= 1 ? 1 : largest;
}

} // namespace

std::vector<BreakdownBarRow> CompositionSection::modelRows() const {
    // The total spans every share, including ones dropped or cut below, so the shown fractions can
    // sum to less than 1: seven shares of 100 tokens give five rows of 100/700, about 0.14 each,
    // 0.71 in all.
    std::int64_t total = 0;
    for (const auto& share : modelShares30d) {
        total += share.tokens;
    }
    const double divisor = total <= 1 ? 1.0 : static_cast<double>(total);
    std::vector<ModelShare> kept;
    std::copy_if(modelShares30d.begin(), modelShares30d.end(), std::back_inserter(kept),
                 [](const ModelShare& share) { return hasUsage(share); });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ModelShare& a, const ModelShare& b) { return a.tokens > b.tokens; });
    // Only the five largest by tokens get rows.
    if (kept.size() > 5) {
        kept.resize(5);
    }
    const auto largest = static_cast<double>(largestTokens(kept));
    std::vector<BreakdownBarRow> rows;
    for (const auto& share : kept) {
        rows.push_back({share.modelId, share.displayName, DashboardTheme::modelColor(share.modelId, {}),
                        DashboardFormat::compactTokens(share.tokens, tokenLocale),
                        static_cast<double>(share.tokens) / divisor,
                        static_cast<double>(share.tokens) / largest});
    }
    return rows;
}

std::vector<BreakdownBarRow> CompositionSection::providerRows() const {
    std::vector<ProviderShare> kept;
    std::copy_if(providerShares30d.begin(), providerShares30d.end(), std::back_inserter(kept),
                 [](const ProviderShare& share) { return hasUsage(share); });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ProviderShare& a, const ProviderShare& b) { return a.tokens > b.tokens; });
    // Unlike modelRows, nothing is cut and the total counts only kept shares, so the fractions sum
    // to 1 whenever the total is at least 1.
    std::int64_t total = 0;
    for (const auto& share : kept) {
        total += share.tokens;
    }
    const double divisor = total <= 1 ? 1.0 : static_cast<double>(total);
    const auto largest = static_cast<double>(largestTokens(kept));
    std::vector<BreakdownBarRow> rows;
    for (const auto& share : kept) {
        const std::string lowered = lowerAscii(share.provider);
        std::string label = share.provider;
        ThemeRgba color = DashboardTheme::accentBlue;
        // The two known providers match case-insensitively and get fixed labels and colours; any
        // other keeps its own name in accent blue, and every row's id stays the raw provider
        // string.
        if (lowered == "codex") {
            label = "Codex";
            color = DashboardTheme::codex;
        } else if (lowered == "claude") {
            label = "Claude";
            color = DashboardTheme::claude;
        }
        rows.push_back(
            {share.provider, label, color, DashboardFormat::compactTokens(share.tokens, tokenLocale),
             static_cast<double>(share.tokens) / divisor, static_cast<double>(share.tokens) / largest});
    }
    return rows;
}

std::optional<std::string> CompositionSection::insightText() const {
    if (modelShares30d.empty()) {
        return std::nullopt;
    }
    double spend = 0;
    for (const auto& share : modelShares30d) {
        spend += share.valueUSD;
    }
    // The leader is the first share in stored order; nothing here sorts modelShares30d.
    const ModelShare& leader = modelShares30d.front();
    if (spend <= 0 || leader.valueUSD <= 0) {
        return std::nullopt;
    }
    // For example, a leader spending 30 of 120 USD gives 25; if it spent 10 of 80 before, that was
    // 12.5 and the change is 12.5 points.
    const double share = leader.valueUSD / spend * 100;
    double priorSpend = 0;
    for (const auto& prior : modelSharesPrior30d) {
        priorSpend += prior.valueUSD;
    }
    const auto prior = std::find_if(modelSharesPrior30d.begin(), modelSharesPrior30d.end(),
                                    [&](const ModelShare& s) { return s.modelId == leader.modelId; });
    // Without a prior share for the leader, or without any prior spend, the sentence carries no
    // change.
    if (prior == modelSharesPrior30d.end() || priorSpend <= 0) {
        return L10n::compositionInsightFlat(leader.displayName, share);
    }
    const double change = share - prior->valueUSD / priorSpend * 100;
    return L10n::compositionInsightWithDelta(leader.displayName, share, change);
}

} // namespace tb
