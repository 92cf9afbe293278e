#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb::Base64 {

// Standard alphabet with "=" padding.
std::string encode(std::string_view bytes);

// Strict: the standard alphabet and padding only; any other character (white
// space included) or a wrong length makes the whole text invalid.
std::optional<std::string> decode(std::string_view text);

} // namespace tb::Base64
