#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// A provider selection: every provider, Codex only or Claude only.
enum class ProviderFilter { all, codex, claude };

inline constexpr std::array<ProviderFilter, 3> allProviderFilters{ProviderFilter::all, ProviderFilter::codex,
                                                                  ProviderFilter::claude};

// "all", "codex" or "claude".
const char* rawValue(ProviderFilter filter);
std::optional<ProviderFilter> providerFilterFromRawValue(std::string_view text);

// " AND <table>.provider = '<provider>'", or empty for every provider. The
// provider texts are fixed, never user input.
std::string clause(ProviderFilter filter, std::string_view table);
// The same opened by " WHERE ".
std::string whereClause(ProviderFilter filter, std::string_view table);

} // namespace tb
