#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Cuts a byte stream that arrives in arbitrary chunks into lines: a line may
// span chunks, one chunk may hold several lines. An unterminated last line
// is never handed out. Each chunk is scanned once, so a long line costs time
// in proportion to its length. A line longer than the cap is broken output:
// its bytes are dropped as they arrive (never held whole) and the line is
// skipped, not handed out.
class LineSplitter {
public:
    static constexpr std::size_t defaultMaximumLineBytes = std::size_t(16) * 1024 * 1024;

    explicit LineSplitter(std::size_t maximumLineBytes = defaultMaximumLineBytes)
        : maximumLineBytes_(maximumLineBytes) {}

    // The lines completed by this chunk, without their line feeds.
    std::vector<std::string> append(std::string_view chunk);

    // The bytes after the last line feed (none while an overlong line is
    // being skipped).
    const std::string& pending() const { return buffer_; }

    // Lines skipped for passing the cap so far.
    std::size_t skippedLines() const { return skippedLines_; }

private:
    std::size_t maximumLineBytes_;
    std::string buffer_;
    bool skippingOverlongLine_ = false;
    std::size_t skippedLines_ = 0;
};

// Whether the bytes are valid UTF-8.
bool isValidUTF8(std::string_view bytes);

} // namespace tb
