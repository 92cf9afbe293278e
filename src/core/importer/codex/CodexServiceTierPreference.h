#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb {

// The service tier a Codex turn ran on; it decides the price row of the turn.
// Stored as its raw value: "priority", "default" (the standard tier) or "flex".
enum class CodexServiceTierPreference { priority, standard, flex };

const char* rawValue(CodexServiceTierPreference tier);

// Exactly one of the three raw values; anything else gives nothing.
std::optional<CodexServiceTierPreference> codexServiceTierPreferenceFromRawValue(std::string_view text);

// The tier text as a rollout writes it: trimmed and case-blind, "fast" being
// another name of the priority tier.
std::optional<CodexServiceTierPreference>
codexServiceTierPreferenceFromRolloutValue(const std::optional<std::string>& text);

} // namespace tb
