#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Cuts a byte stream that arrives in arbitrary chunks into lines: a line may
// span chunks, one chunk may hold several lines. An unterminated last line
// is never handed out.
class LineSplitter {
public:
    // The lines completed by this chunk, without their line feeds.
    std::vector<std::string> append(std::string_view chunk);

    // The bytes after the last line feed.
    const std::string& pending() const { return buffer_; }

private:
    std::string buffer_;
};

// Whether the bytes are valid UTF-8.
bool isValidUTF8(std::string_view bytes);

} // namespace tb
