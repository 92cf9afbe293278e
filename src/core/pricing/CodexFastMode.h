#pragma once

#include <map>
#include <string>

namespace tb::CodexFastMode {

// Price multipliers of the priority service tier, by model id. Turns recorded
// as priority are priced from the model's "-fast" catalogue row. Never
// destroyed: an import may still price a turn while the process ends.
inline const std::map<std::string, double>& multipliers() {
    static const auto* const table = new std::map<std::string, double>{
        {"gpt-5.6-sol", 2.0}, {"gpt-5.6-terra", 2.0}, {"gpt-5.6-luna", 2.0},
        {"gpt-5.5", 2.5},     {"gpt-5.4", 2.0},
    };
    return *table;
}

} // namespace tb::CodexFastMode
