#pragma once

#include <map>
#include <string>

namespace tb::CodexFlexMode {

// Price multipliers of the flex service tier, by model id. Turns recorded as
// flex are priced from the model's "-flex" catalogue row. Never destroyed: an
// import may still price a turn while the process ends.
inline const std::map<std::string, double>& multipliers() {
    static const auto* const table = new std::map<std::string, double>{
        {"gpt-5.6-sol", 0.5}, {"gpt-5.6-terra", 0.5}, {"gpt-5.6-luna", 0.5}, {"gpt-5.5", 0.5},
        {"gpt-5.4", 0.5},     {"gpt-5.4-mini", 0.5},  {"gpt-5.4-nano", 0.5},
    };
    return *table;
}

} // namespace tb::CodexFlexMode
