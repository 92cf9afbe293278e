/*
 * Parses machine versions and compares them. `parse` turns dot-separated decimal text into a
 * vector of numbers and rejects anything else. `compare` pads the shorter vector with zeros and
 * decides at the first component that differs. `isNewer` is true only when both sides parse and
 * the candidate is strictly above.
 */
#include "services/updater/UpdateVersion.h"

#include <algorithm>

namespace tb::updates::UpdateVersion {

std::optional<std::vector<std::uint32_t>> parse(std::string_view text) {
    constexpr std::size_t maximumComponents = 8;
    // Nine digits keep each value at most 999,999,999, which is below 2^32, so `value * 10 +
    // digit` cannot overflow.
    constexpr std::size_t maximumDigits = 9;
    std::vector<std::uint32_t> components;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // An empty part rejects "1..2", ".1" and "1.". The count check runs before the push, so a
        // ninth component fails.
        if (part.empty() || part.size() > maximumDigits || components.size() == maximumComponents) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        components.push_back(value);
        if (dot == std::string_view::npos) {
            return components;
        }
        start = dot + 1;
    }
}

std::optional<int> compare(std::string_view left, std::string_view right) {
    const auto a = parse(left);
    const auto b = parse(right);
    if (!a || !b) {
        return std::nullopt;
    }
    const std::size_t length = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < length; ++i) {
        // Missing components read as 0. For example, "1.2" against "1.2.0" ends with 0 against 0
        // and returns 0.
        const std::uint32_t x = i < a->size() ? (*a)[i] : 0;
        const std::uint32_t y = i < b->size() ? (*b)[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool isNewer(std::string_view candidate, std::string_view running) {
    const auto order = compare(candidate, running);
    // Text that is not a version on either side makes this false.
    return order && *order > 0;
}

} // namespace tb::updates::UpdateVersion
