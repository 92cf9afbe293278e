#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// What the application knows of its own build, in the shape of a bundle's
// information dictionary (keys to values of any kind), so that tests can
// inject their own.
namespace BuildInfo {

inline constexpr const char* bundleIdentifier = "io.tallybrook.Tallybrook";

inline constexpr const char* bundleIdentifierKey = "CFBundleIdentifier";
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

// The text under `key` of an information dictionary; nothing when the
// dictionary is not an object or the value is absent or not a text.
std::optional<std::string> text(const nlohmann::json& info, std::string_view key);

// An installed copy's Info.json: its dictionary when the file is a regular
// file (not a link) of at most 64 KiB holding a JSON object; else nothing.
std::optional<nlohmann::json> readInfoFile(const std::filesystem::path& file);

} // namespace BuildInfo
} // namespace tb
