#include "core/models/CodexQuotaWindowBucket.h"

namespace tb {

const char* text(CodexQuotaWindowBucket bucket) {
    return bucket == CodexQuotaWindowBucket::primary ? "primary" : "secondary";
}

std::optional<CodexQuotaWindowBucket> codexQuotaWindowBucketFromText(std::string_view text) {
    if (text == "primary") {
        return CodexQuotaWindowBucket::primary;
    }
    if (text == "secondary") {
        return CodexQuotaWindowBucket::secondary;
    }
    return std::nullopt;
}

} // namespace tb
