/*
 * Decides which of two channels the running build belongs to. from() prefers a text under the
 * channel key of the build information, falls back to TB_DISTRIBUTION, and maps the result onto
 * the enum; current() feeds it the live dictionary and process environment.
 */
#include "core/env/DistributionChannel.h"

#include "core/env/BuildInfo.h"

#include <string>

namespace tb {

namespace {
constexpr const char* developerIDText = "developer-id";
constexpr const char* appStoreText = "app-store";
} // namespace

const char* DistributionChannel::rawValue() const {
    return value_ == appStore ? appStoreText : developerIDText;
}

DistributionChannel DistributionChannel::current() {
    return from(&BuildInfo::infoDictionary(), ProcessEnvironment::current());
}

DistributionChannel DistributionChannel::from(const nlohmann::json* infoDictionary,
                                              const Environment& environment) {
    // Any text other than the exact "app-store" ends as developerID, so a missing, empty or
    // differently cased value such as "App-Store" all give the direct build.
    std::string text = developerIDText;
    const nlohmann::json* bundleValue = nullptr;
    if (infoDictionary && infoDictionary->is_object()) {
        if (auto it = infoDictionary->find(BuildInfo::distributionChannelKey); it != infoDictionary->end()) {
            bundleValue = &*it;
        }
    }
    if (bundleValue && bundleValue->is_string()) {
        text = bundleValue->get<std::string>();
    } else if (auto it = environment.find(environmentVariable); it != environment.end()) {
        text = it->second;
    }
    return text == appStoreText ? appStore : developerID;
}

} // namespace tb
