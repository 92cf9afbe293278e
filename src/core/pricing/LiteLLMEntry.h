#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tb {

// One model of the LiteLLM price list. Costs are US dollars per token; a field
// is absent when the list leaves it out or gives it as something not numeric.
struct LiteLLMEntry {
    // LiteLLM's key: plain, or of the form provider/model.
    std::string modelId;
    std::optional<std::string> provider;
    std::optional<double> inputCostPerToken;
    std::optional<double> outputCostPerToken;
    std::optional<double> cacheReadInputTokenCost;
    std::optional<double> cacheCreationInputTokenCost;
    std::optional<double> inputCostAbove200kTokens;
    std::optional<double> outputCostAbove200kTokens;
    std::optional<std::int64_t> maxInputTokens;
    std::optional<std::int64_t> maxOutputTokens;

    bool operator==(const LiteLLMEntry&) const = default;
};

} // namespace tb
