#pragma once

#include "core/env/ProcessEnvironment.h"

#include <nlohmann/json.hpp>

namespace tb {

// The channel a build ships in. Fixed by the build information; a build that
// names none takes it from TB_DISTRIBUTION, so every store-build path can be
// exercised from a developer build.
class DistributionChannel {
public:
    enum Value {
        developerID, // directly distributed (the default)
        appStore,    // sandboxed store build
    };

    static constexpr const char* environmentVariable = "TB_DISTRIBUTION";

    constexpr DistributionChannel(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "developer-id" or "app-store".
    const char* rawValue() const;

    // The channel of the running build, resolved afresh on every call from the
    // build information and the process environment. Callable from any thread.
    static DistributionChannel current();

    // The build's channel text when it holds one (a value of another kind
    // counts as absent), else TB_DISTRIBUTION when set, else "developer-id";
    // only the exact text "app-store" selects the store build.
    static DistributionChannel from(const nlohmann::json* infoDictionary, const Environment& environment);

private:
    Value value_;
};

} // namespace tb
