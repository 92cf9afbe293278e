#include "core/appserver/LineSplitter.h"

#include <simdjson.h>

namespace tb {

std::vector<std::string> LineSplitter::append(std::string_view chunk) {
    std::vector<std::string> lines;
    // The pending bytes hold no line feed, so only the new bytes are searched.
    while (!chunk.empty()) {
        const std::size_t end = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, end);
        if (!skippingOverlongLine_) {
            if (piece.size() > maximumLineBytes_ - buffer_.size()) {
                skippingOverlongLine_ = true;
                std::string().swap(buffer_);
            } else {
                buffer_.append(piece);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        if (skippingOverlongLine_) {
            skippingOverlongLine_ = false;
            ++skippedLines_;
        } else {
            lines.push_back(std::move(buffer_));
            buffer_.clear();
        }
        chunk.remove_prefix(end + 1);
    }
    return lines;
}

bool isValidUTF8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

} // namespace tb
