/*
 * Defines one built-in catalogue row and a std::hash for it, so that rows can serve as keys in
 * unordered containers. Equality is defaulted over every field, and the hash folds in those same
 * ten fields, so equal rows always hash equal.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tb {

// One built-in catalogue row. Prices are US dollars per million tokens.
struct PricingEntry {
    std::string modelId;
    std::string displayName;
    double inputPricePerMillion = 0;
    double cachedInputPricePerMillion = 0;
    double outputPricePerMillion = 0;
    double cacheCreationPricePerMillion = 0;
    // The model whose prices the row carries; stored, read by no pricing rule.
    std::string effectiveModelId;
    bool isOfficial = false;
    std::optional<std::string> note;
    std::string sourceUrl;

    bool operator==(const PricingEntry&) const = default;
};

} // namespace tb

// Hashes each field with its standard hash and folds the results in declaration order. Swapping
// two fields' values therefore changes the hash.
template <> struct std::hash<tb::PricingEntry> {
    std::size_t operator()(const tb::PricingEntry& entry) const noexcept {
        std::size_t seed = 0;
        auto mix = [&seed](std::size_t value) {
            // Each step mixes shifted copies of the running seed into the new value, so the result
            // depends on field order as well as field content.
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::string>{}(entry.modelId));
        mix(std::hash<std::string>{}(entry.displayName));
        mix(std::hash<double>{}(entry.inputPricePerMillion));
        mix(std::hash<double>{}(entry.cachedInputPricePerMillion));
        mix(std::hash<double>{}(entry.outputPricePerMillion));
        mix(std::hash<double>{}(entry.cacheCreationPricePerMillion));
        mix(std::hash<std::string>{}(entry.effectiveModelId));
        mix(std::hash<bool>{}(entry.isOfficial));
        mix(std::hash<std::optional<std::string>>{}(entry.note));
        mix(std::hash<std::string>{}(entry.sourceUrl));
        return seed;
    }
};
