#include "core/importer/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tb {

LineReader::LineReader(int fileDescriptor, std::int64_t chunkSize, std::size_t maximumLineLength)
    : fd_(fileDescriptor), chunkSize_(chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 1),
      maximumLineLength_(std::max<std::size_t>(maximumLineLength, 1)) {}

std::optional<std::string_view> LineReader::next() {
    for (;;) {
        // Only the bytes not searched yet: a long line arriving in many
        // chunks is searched once, not once per chunk.
        if (scanned_ < size_) {
            const char* from = buffer_.data() + scanned_;
            if (const void* found = std::memchr(from, '\n', size_ - scanned_)) {
                const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
                const std::size_t start = position_;
                position_ = end + 1;
                scanned_ = position_;
                terminatedBytes_ = bufferStart_ + static_cast<std::int64_t>(position_);
                if (skipping_) {
                    skipping_ = false;
                    continue;
                }
                if (end - start > maximumLineLength_) {
                    // Whole in one chunk, but as overlong as one met in pieces.
                    ++skippedLines_;
                    continue;
                }
                lastLineEndedWithNewline_ = true;
                return std::string_view(buffer_.data() + start, end - start);
            }
            scanned_ = size_;
        }
        if (skipping_) {
            position_ = size_; // the overlong line's bytes are never kept
        } else if (size_ - position_ > maximumLineLength_) {
            skipping_ = true;
            ++skippedLines_;
            position_ = size_;
        }
        dropHandedOut();
        if (reachedEOF_) {
            if (size_ == 0 || skipping_) {
                // An overlong unterminated tail is dropped like a whole one.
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

// Drops the lines handed out only when no further line feed is buffered, so a
// chunk of many lines is never copied once per line.
void LineReader::dropHandedOut() {
    if (position_ == 0) {
        return;
    }
    std::memmove(buffer_.data(), buffer_.data() + position_, size_ - position_);
    size_ -= position_;
    scanned_ -= position_;
    bufferStart_ += static_cast<std::int64_t>(position_);
    position_ = 0;
}

bool LineReader::readChunk() {
    std::size_t wanted = chunkSize_;
    if (remaining_ != unlimited) {
        if (remaining_ <= 0) {
            return false;
        }
        wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(remaining_));
    }
    const std::size_t needed = size_ + wanted + padding;
    if (buffer_.size() < needed) {
        buffer_.resize(needed);
    }
    for (;;) {
        const ssize_t count = ::read(fd_, buffer_.data() + size_, wanted);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        size_ += static_cast<std::size_t>(count);
        if (remaining_ != unlimited) {
            remaining_ -= count;
        }
        return true;
    }
}

} // namespace tb
