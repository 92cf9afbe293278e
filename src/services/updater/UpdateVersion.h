#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tb::updates::UpdateVersion {

// A machine version: one to eight dot-separated decimal numbers of at most
// nine digits each ("0.10.0"). Anything else is not a version, so a version
// text from the feed can also name a folder safely.
std::optional<std::vector<std::uint32_t>> parse(std::string_view text);

// Numeric, component by component; missing components count as 0 (1.2 equals
// 1.2.0). Nothing when either side is not a version.
std::optional<int> compare(std::string_view left, std::string_view right);

// Whether `candidate` is a version strictly above `running`.
bool isNewer(std::string_view candidate, std::string_view running);

} // namespace tb::updates::UpdateVersion
