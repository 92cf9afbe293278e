#include "core/appserver/LineSplitter.h"

#include <simdjson.h>

namespace tb {

std::vector<std::string> LineSplitter::append(std::string_view chunk) {
    buffer_.append(chunk);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
        lines.push_back(buffer_.substr(start, end - start));
        start = end + 1;
    }
    buffer_.erase(0, start);
    return lines;
}

bool isValidUTF8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

} // namespace tb
