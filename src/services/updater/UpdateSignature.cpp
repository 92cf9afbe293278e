/*
 * Checks Ed25519 signatures and computes SHA-256 digests for the updater with libsodium. Base64
 * keys and signatures are decoded and their length checked first; a bad one gives nullopt or
 * false, not an exception. A Sha256 is fed with add and read once with finishHex.
 */
#include "services/updater/UpdateSignature.h"

#include "core/env/Base64.h"

#include <stdexcept>

namespace tb::updates {

namespace {

void ensureSodium() {
    // A function-local static, so sodium_init runs once, even with concurrent first calls; a
    // failure is remembered and thrown on every call.
    static const int initialized = sodium_init();
    if (initialized < 0) {
        throw std::runtime_error("libsodium cannot start");
    }
}

} // namespace

// Only Base64 that decodes to exactly 32 bytes becomes a key.
std::optional<UpdatePublicKey> UpdateSignature::publicKeyFromBase64(std::string_view text) {
    const auto bytes = Base64::decode(text);
    if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    UpdatePublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

bool UpdateSignature::verify(const unsigned char* message, std::size_t length,
                             std::string_view base64Signature, const UpdatePublicKey& key) {
    ensureSodium();
    const auto signature = Base64::decode(base64Signature);
    // Malformed Base64 or a length other than 64 bytes fails the check instead of throwing.
    if (!signature || signature->size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()), message,
                                       length, key.data()) == 0;
}

bool UpdateSignature::verify(std::string_view message, std::string_view base64Signature,
                             const UpdatePublicKey& key) {
    return verify(reinterpret_cast<const unsigned char*>(message.data()), message.size(), base64Signature,
                  key);
}

Sha256::Sha256() {
    ensureSodium();
    crypto_hash_sha256_init(&state_);
}

void Sha256::add(const void* data, std::size_t length) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), length);
}

// Each byte becomes two lowercase hex digits, high nibble first; for example, 0x3f becomes "3f",
// so the 32-byte digest gives 64 characters.
std::string Sha256::finishHex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(sizeof digest * 2);
    for (const unsigned char byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

} // namespace tb::updates
