#pragma once

#include "core/analytics/ReadModels.h"
#include "features/shared/ThemeColors.h"

#include <optional>
#include <string>
#include <vector>

namespace tb {

struct BreakdownBarRow {
    std::string id;
    std::string label;
    ThemeRgba color;
    // The tokens in compact notation.
    std::string value;
    // Of the column's token total, 0 to 1.
    double percent = 0;
    // Of the column's largest row, 0 to 1.
    double fractionOfMax = 0;
    bool operator==(const BreakdownBarRow&) const = default;
};

// The Composition card: which models and tools carried the last 30 days.
struct CompositionSection {
    std::vector<ModelShare> modelShares30d;
    std::vector<ModelShare> modelSharesPrior30d;
    std::vector<ProviderShare> providerShares30d;
    bool showProviderBreakdown = false;
    std::string tokenLocale = "en";

    // The five models with the most tokens (stable), shares of all 30-day tokens.
    std::vector<BreakdownBarRow> modelRows() const;
    // Every tool with tokens or spend.
    std::vector<BreakdownBarRow> providerRows() const;
    // The spend leader's share and its change against the prior 30 days.
    std::optional<std::string> insightText() const;
};

} // namespace tb
