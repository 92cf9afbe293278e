#pragma once

#include <optional>
#include <string_view>

namespace tb {

// The two fixed roles of a quota window: the five-hour slot and the weekly
// slot. Their texts are the `bucket` column of stored rate-limit samples.
enum class CodexQuotaWindowBucket { primary, secondary };

// "primary" or "secondary".
const char* text(CodexQuotaWindowBucket bucket);
// The bucket of a stored text; any other text gives nothing.
std::optional<CodexQuotaWindowBucket> codexQuotaWindowBucketFromText(std::string_view text);

} // namespace tb
