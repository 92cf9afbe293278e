#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tb {

// What the application knows of its own build, in the shape of a bundle's
// information dictionary (keys to values of any kind), so that tests can
// inject their own.
namespace BuildInfo {

inline constexpr const char* bundleIdentifier = "io.tallybrook.Tallybrook";

inline constexpr const char* shortVersionKey = "CFBundleShortVersionString";
inline constexpr const char* distributionChannelKey = "TBDistributionChannel";
// The key under which the updater reads its feed address, in the build
// information and in the settings domain alike.
inline constexpr const char* feedURLKey = "TBFeedURL";
// The base64 Ed25519 public key that signs the update feed and its archives;
// absent in a build that takes no updates.
inline constexpr const char* updatePublicKeyKey = "TBUpdatePublicKey";

// The running build's information dictionary (a JSON object).
const nlohmann::json& infoDictionary();

// The short version text of the running build.
std::string shortVersion();

} // namespace BuildInfo
} // namespace tb
