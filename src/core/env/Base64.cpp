#include "core/env/Base64.h"

#include <cstdint>

namespace tb::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (count > 1) {
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (count > 2) {
            n |= static_cast<unsigned char>(bytes[i + 2]);
        }
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += count > 1 ? alphabet[(n >> 6) & 63] : '=';
        text += count > 2 ? alphabet[n & 63] : '=';
    }
    return text;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastQuad = i + 4 == text.size();
        std::uint32_t quad = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int value = 0;
            if (c == '=') {
                if (!lastQuad || j < 2) {
                    return std::nullopt;
                }
                ++padding;
            } else {
                value = sextet(c);
                if (value < 0 || padding > 0) {
                    return std::nullopt;
                }
            }
            quad = (quad << 6) | static_cast<std::uint32_t>(value);
        }
        bytes.push_back(static_cast<char>((quad >> 16) & 0xFF));
        if (padding < 2) {
            bytes.push_back(static_cast<char>((quad >> 8) & 0xFF));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<char>(quad & 0xFF));
        }
    }
    return bytes;
}

} // namespace tb::Base64
