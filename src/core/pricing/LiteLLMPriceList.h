#pragma once

#include "core/pricing/LiteLLMEntry.h"

#include <string>
#include <string_view>
#include <vector>

namespace tb::LiteLLMPriceList {

// A model the reader left out, and the JSON reader's words for why.
struct SkippedEntry {
    std::string modelId;
    std::string reason;
    bool operator==(const SkippedEntry&) const = default;
};

struct Decoded {
    std::vector<LiteLLMEntry> entries;
    std::vector<SkippedEntry> skipped;
};

// Reads the LiteLLM price document: one entry per object-valued member of the
// root object, in document order, except "sample_spec". Nothing is filtered by
// provider or by the presence of prices.
//
// Throws simdjson::simdjson_error when the text is not JSON, and
// LiteLLMError::decodeFailed("root is not an object") when the root is not an
// object.
std::vector<LiteLLMEntry> decode(std::string_view json);

// The same, except that a model whose own object the JSON reader cannot read
// (a number out of range, such as 1e400) is left out and named in `skipped`,
// so that one bad entry does not cost the whole list. Entries keep document
// order.
Decoded decodeSkippingUnreadable(std::string_view json);

} // namespace tb::LiteLLMPriceList
