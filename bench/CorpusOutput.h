#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tb::bench {

// The lines of one corpus file, built in a buffer and written in large
// blocks, so generating gigabytes costs little more than the writes.
class CorpusOutput {
public:
    explicit CorpusOutput(int fileDescriptor);
    ~CorpusOutput();
    CorpusOutput(const CorpusOutput&) = delete;
    CorpusOutput& operator=(const CorpusOutput&) = delete;

    CorpusOutput& operator<<(std::string_view text) {
        buffer_.append(text);
        return *this;
    }
    CorpusOutput& operator<<(char c) {
        buffer_.push_back(c);
        return *this;
    }
    void integer(std::int64_t value);
    // A JSON number with one decimal, as percentages are written.
    void decimal(double value);
    // "2025-06-01T09:00:05.123Z" for milliseconds since 1970 (UTC).
    void timestamp(std::int64_t epochMs);
    void endLine();

    std::uint64_t bytes() const { return flushed_ + buffer_.size(); }
    std::uint64_t lines() const { return lines_; }

    // Writes what is buffered; false once any write failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    int fd_;
    std::string buffer_;
    std::uint64_t flushed_ = 0;
    std::uint64_t lines_ = 0;
    bool failed_ = false;
};

// Formats milliseconds since 1970 as the logs do, into exactly 24 bytes.
void formatTimestamp(std::int64_t epochMs, char* out);
// Reads that form back (the fraction must have three digits); 0 for other text.
std::int64_t parseTimestamp(std::string_view text);

} // namespace tb::bench
