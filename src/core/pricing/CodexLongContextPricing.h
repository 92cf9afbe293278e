#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tb::CodexLongContextPricing {

// Prompts with strictly more input tokens than this are billed at the
// long-context rates.
inline constexpr std::int64_t thresholdInputTokens = 272000;
// Long-context multipliers: input (cached and uncached alike) and output.
inline constexpr double inputMultiplier = 2.0;
inline constexpr double outputMultiplier = 1.5;

// The models billed at long-context rates. Never destroyed: an import may
// still price a turn while the process ends.
inline const std::set<std::string>& modelIds() {
    static const auto* const ids =
        new std::set<std::string>{"gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5", "gpt-5.4"};
    return *ids;
}

} // namespace tb::CodexLongContextPricing
