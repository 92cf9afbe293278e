#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tb {

// Splits an open file into lines while reading it in fixed-size chunks. The
// caller opens and closes the file descriptor; reading starts at its current
// offset. Only the line feed ends a line (a carriage return stays in it).
//
// A line is returned as a view into the reader's buffer, valid until the next
// call. At least `padding` readable bytes always follow the end of the view,
// so a JSON parser that needs padding can parse it in place.
class LineReader {
public:
    static constexpr std::int64_t defaultChunkSize = 262144;
    static constexpr std::size_t padding = 64;

    explicit LineReader(int fileDescriptor, std::int64_t chunkSize = defaultChunkSize);

    // The next line without its line feed, or nothing when the file is
    // exhausted. A read error or an empty read counts as the end of the file;
    // bytes still buffered then come back once as an unterminated last line.
    std::optional<std::string_view> next();

    // Whether the line returned last ended with a line feed.
    bool lastLineEndedWithNewline() const { return lastLineEndedWithNewline_; }

private:
    bool readChunk();

    int fd_;
    std::size_t chunkSize_;
    std::vector<char> buffer_; // [0, size_) holds bytes read; the rest is padding
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool reachedEOF_ = false;
    bool lastLineEndedWithNewline_ = false;
};

} // namespace tb
