/*
 * Converts Codex service tiers between the enum and text. rawValue and
 * codexServiceTierPreferenceFromRawValue are inverses for the stored form. The rollout reader is
 * looser and maps more spellings onto the same three tiers.
 */
#include "core/importer/codex/CodexServiceTierPreference.h"

#include "core/importer/codex/CodexText.h"

namespace tb {

const char* rawValue(CodexServiceTierPreference tier) {
    switch (tier) {
    case CodexServiceTierPreference::priority:
        return "priority";
    case CodexServiceTierPreference::standard:
        return "default";
    case CodexServiceTierPreference::flex:
        return "flex";
    }
    // Reached only for a value outside the three enumerators, which then reads as the standard
    // tier.
    return "default";
}

std::optional<CodexServiceTierPreference> codexServiceTierPreferenceFromRawValue(std::string_view text) {
    // Case-sensitive and untrimmed, so "Priority" or " flex" give nothing here.
    if (text == "priority") {
        return CodexServiceTierPreference::priority;
    }
    if (text == "default") {
        return CodexServiceTierPreference::standard;
    }
    if (text == "flex") {
        return CodexServiceTierPreference::flex;
    }
    return std::nullopt;
}

std::optional<CodexServiceTierPreference>
codexServiceTierPreferenceFromRolloutValue(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    // For example " Fast\n" becomes "fast" and gives the priority tier.
    const std::string value = CodexText::lowercased(CodexText::trimmedWhitespaceAndNewlines(*text));
    if (value == "priority" || value == "fast") {
        return CodexServiceTierPreference::priority;
    }
    if (value == "default") {
        return CodexServiceTierPreference::standard;
    }
    if (value == "flex") {
        return CodexServiceTierPreference::flex;
    }
    return std::nullopt;
}

} // namespace tb
