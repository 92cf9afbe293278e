#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tb {

// A half-open range of byte indices into one line.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }
    std::string_view in(std::string_view bytes) const { return bytes.substr(begin, end - begin); }
    bool operator==(const ByteRange&) const = default;
};

// Finds top-level members of a rollout line's JSON object in its raw bytes,
// without building any JSON structure: most lines carry large records the
// import never looks at, and those are stepped over in one pass.
namespace RolloutLineScanner {

// The value of the first top-level member named exactly `key` (a key written
// with an escape never matches), or nothing when there is none or the line
// cannot be walked as far as it.
std::optional<ByteRange> valueRange(std::string_view key, std::string_view line);

// The index just after the value that begins at `begin`, or nothing when the
// value runs past `end`.
std::optional<std::size_t> skipValue(std::string_view bytes, std::size_t begin, std::size_t end);

// The text of a complete JSON string literal (quotes included). Literals
// without escapes are cut out directly, ill-formed UTF-8 becoming U+FFFD;
// literals with escapes go through the JSON decoder.
std::optional<std::string> decodeStringLiteral(ByteRange range, std::string_view line);

} // namespace RolloutLineScanner
} // namespace tb
