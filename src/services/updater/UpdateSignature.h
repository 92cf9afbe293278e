#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <sodium.h>
#include <string>
#include <string_view>

namespace tb::updates {

// The Ed25519 key that signs the update feed and the update archives.
using UpdatePublicKey = std::array<unsigned char, 32>;

namespace UpdateSignature {

// A key written as base64 of its 32 bytes; nothing for anything else.
std::optional<UpdatePublicKey> publicKeyFromBase64(std::string_view text);

// Whether `base64Signature` is a valid detached Ed25519 signature of
// `message` by `key`. A malformed signature is simply not valid.
bool verify(const unsigned char* message, std::size_t length, std::string_view base64Signature,
            const UpdatePublicKey& key);
bool verify(std::string_view message, std::string_view base64Signature, const UpdatePublicKey& key);

} // namespace UpdateSignature

// SHA-256 fed piece by piece, for a download that is never held whole.
class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t length);
    // Lower-case hex of the digest; the object is spent afterwards.
    std::string finishHex();

private:
    crypto_hash_sha256_state state_{};
};

} // namespace tb::updates
