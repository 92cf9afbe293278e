#include "core/importer/LineReader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tb {

LineReader::LineReader(int fileDescriptor, std::int64_t chunkSize)
    : fd_(fileDescriptor), chunkSize_(chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 1) {}

std::optional<std::string_view> LineReader::next() {
    for (;;) {
        if (position_ < size_) {
            const char* start = buffer_.data() + position_;
            if (const void* found = std::memchr(start, '\n', size_ - position_)) {
                const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
                position_ += length + 1;
                lastLineEndedWithNewline_ = true;
                return std::string_view(start, length);
            }
        }
        // Drop the lines handed out only when no further line feed is buffered,
        // so a chunk of many lines is never copied once per line.
        if (position_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + position_, size_ - position_);
            size_ -= position_;
            position_ = 0;
        }
        if (reachedEOF_) {
            if (size_ == 0) {
                return std::nullopt;
            }
            const std::size_t length = size_;
            // The view stays valid: the bytes are only marked as handed out.
            position_ = size_;
            lastLineEndedWithNewline_ = false;
            return std::string_view(buffer_.data(), length);
        }
        if (!readChunk()) {
            reachedEOF_ = true;
        }
    }
}

bool LineReader::readChunk() {
    const std::size_t needed = size_ + chunkSize_ + padding;
    if (buffer_.size() < needed) {
        buffer_.resize(needed);
    }
    for (;;) {
        const ssize_t count = ::read(fd_, buffer_.data() + size_, chunkSize_);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        size_ += static_cast<std::size_t>(count);
        return true;
    }
}

} // namespace tb
