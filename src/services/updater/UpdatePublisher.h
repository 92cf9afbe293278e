#pragma once

#include "services/updater/UpdateSignature.h"

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tb::updates {

// The maintainer's half of the signed updates: the key pair, the archive the
// installer accepts and the feed entry that announces it. It checks what it
// publishes with the installer's own rules (UpdateArchive, UpdateFeed), so
// that the two halves cannot drift apart.
namespace UpdatePublisher {

// What was asked cannot be published; nothing was written. The text is a
// whole sentence for the maintainer.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SecretKey = std::array<unsigned char, crypto_sign_SECRETKEYBYTES>;

struct KeyPair {
    UpdatePublicKey publicKey{};
    SecretKey secretKey{};
};

KeyPair generateKeyPair();
UpdatePublicKey publicKeyOf(const SecretKey& secretKey);
// The form the build takes in -DTB_UPDATE_PUBLIC_KEY.
std::string publicKeyBase64(const UpdatePublicKey& key);

// A secret key file holds one line: the base64 of the 64-byte secret key. It
// is created with mode 0600 and never overwritten.
void writeSecretKey(const std::filesystem::path& file, const SecretKey& secretKey);
// Refuses a file that is missing, not a regular file, open to other users
// (group or others may read or write it) or not a key.
SecretKey readSecretKey(const std::filesystem::path& file);

// The base64 detached Ed25519 signature of `message`.
std::string sign(std::string_view message, const SecretKey& secretKey);
// The feed's bytes for `document`: the document, then its signature line.
std::string signedFeed(const nlohmann::json& document, const SecretKey& secretKey);

// The file name of the feed in its channel's folder, as the built-in feed
// address names it.
inline constexpr const char* feedFileName = "appcast-1.xml";

struct Release {
    // A built release folder (bin/tallybrook, share/…, optionally Info.json)
    // or a tar archive of one.
    std::filesystem::path source;
    std::string version;
    // The feed's channel, one folder of the site ("stable").
    std::string channel;
    // The page the update window shows as release notes.
    std::string notesURL;
    // The address the site folder is served at, and the folder itself.
    std::string siteURL;
    std::filesystem::path site;
    std::string architecture;
};

struct Published {
    std::filesystem::path archive;
    std::filesystem::path feed;
    std::string archiveURL;
    std::string feedURL;
};

// Writes <site>/releases/<channel>/Tallybrook-<version>-<architecture>.tar.gz
// and adds its entry to <site>/releases/<channel>/appcast-1.xml (made when
// missing). Refuses, writing nothing: a version that is not above the feed's
// newest for the architecture, an entry the installer would refuse, a release
// without Info.json of that version or bin/tallybrook, a feed that does not
// read with this key, and addresses the application would not fetch.
Published publish(const Release& release, const SecretKey& secretKey);

} // namespace UpdatePublisher
} // namespace tb::updates
