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
//
// A line longer than the maximum length is never held whole: its bytes are
// dropped as they arrive and the line is skipped, as a broken line would be.
class LineReader {
public:
    static constexpr std::int64_t defaultChunkSize = 262144;
    static constexpr std::size_t padding = 64;
    // Far beyond any line an agent writes, small enough to hold in memory.
    static constexpr std::size_t defaultMaximumLineLength = std::size_t{64} << 20;
    static constexpr std::int64_t unlimited = -1;

    explicit LineReader(int fileDescriptor, std::int64_t chunkSize = defaultChunkSize,
                        std::size_t maximumLineLength = defaultMaximumLineLength);

    // Reads no more than `bytes` from the current offset on (a file that grows
    // while it is read ends where it was seen to end).
    void limitTo(std::int64_t bytes) { remaining_ = bytes; }

    // The next line without its line feed, or nothing when the file is
    // exhausted. A read error or an empty read counts as the end of the file;
    // bytes still buffered then come back once as an unterminated last line.
    std::optional<std::string_view> next();

    // Whether the line returned last ended with a line feed.
    bool lastLineEndedWithNewline() const { return lastLineEndedWithNewline_; }

    // Bytes from the starting offset to just past the last line feed met so
    // far, the line feeds of skipped overlong lines included.
    std::int64_t terminatedBytes() const { return terminatedBytes_; }

    // Overlong lines skipped so far.
    std::int64_t skippedLines() const { return skippedLines_; }

private:
    bool readChunk();
    void dropHandedOut();

    int fd_;
    std::size_t chunkSize_;
    std::size_t maximumLineLength_;
    std::int64_t remaining_ = unlimited;
    std::vector<char> buffer_; // [0, size_) holds bytes read; the rest is padding
    std::size_t size_ = 0;
    std::size_t position_ = 0;     // start of the first byte not handed out
    std::size_t scanned_ = 0;      // [position_, scanned_) holds no line feed
    std::int64_t bufferStart_ = 0; // bytes read before buffer_[0]
    std::int64_t terminatedBytes_ = 0;
    std::int64_t skippedLines_ = 0;
    bool skipping_ = false; // inside an overlong line, its start dropped
    bool reachedEOF_ = false;
    bool lastLineEndedWithNewline_ = false;
};

} // namespace tb
