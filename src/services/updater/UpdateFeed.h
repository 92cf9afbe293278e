#pragma once

#include "services/updater/UpdateSignature.h"
#include "services/updater/UpdateUserDriver.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

namespace tb::updates {

// The signed update feed. Its bytes are a JSON document followed by one last
// line holding the base64 Ed25519 signature of every byte before that line:
//
//   {"items": [{"version": "0.4.0", "displayVersion": "0.4", "critical": false,
//               "architecture": "x86_64", "notes": "<p>…</p>", "notesURL": "https://…",
//               "enclosure": {"url": "https://…/Tallybrook-0.4.0-x86_64.tar.gz",
//                             "length": 123456, "sha256": "<hex>", "signature": "<base64>"}}]}
//   <base64 signature>
//
// "notes" and "notesURL" are optional, "displayVersion" defaults to the version
// and "critical" to false. The signature is checked before anything is parsed.
namespace UpdateFeed {

inline constexpr std::int64_t maximumBytes = 1024 * 1024;
// An archive larger than this is refused before it is downloaded.
inline constexpr std::uint64_t maximumArchiveBytes = 1024ull * 1024 * 1024;

struct Reading {
    std::vector<UpdateItem> items;
    // Why the feed as a whole was refused; the items are then empty.
    std::optional<UpdateText> error;
    // Items left out because a field was missing or wrong, for the log.
    std::vector<std::string> skippedItems;
};

// The feed's bytes as the signed document and its signature line; nothing
// when there is no line after the document.
struct Parts {
    std::string_view document; // with its final line break
    std::string_view signature;
};
std::optional<Parts> split(std::string_view bytes);

// The feed's bytes for `document`, signed by `sign` (which turns the bytes
// before the signature line into a base64 signature).
std::string compose(const nlohmann::json& document, const std::function<std::string(std::string_view)>& sign);

// Checks the signature with `key`, then reads the items. A malformed item is
// left out (and named in `skippedItems`); a bad signature, a document that is
// not a feed or more than `maximumBytes` refuse the whole feed.
Reading read(std::string_view bytes, const UpdatePublicKey& key);

// The newest item for `architecture` whose version is numerically above
// `runningVersion`; nothing when there is none.
std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, std::string_view architecture,
                                       std::string_view runningVersion);

// Addresses the updater may fetch: https, or http to this computer only.
bool isAllowedURL(const QUrl& url);

// The architecture this program was built for, as the feed names it.
std::string buildArchitecture();

} // namespace UpdateFeed
} // namespace tb::updates
