#pragma once

#include "core/pricing/LiteLLMEntry.h"

#include <string_view>
#include <vector>

namespace tb::LiteLLMPriceList {

// Reads the LiteLLM price document: one entry per object-valued member of the
// root object, in document order, except "sample_spec". Nothing is filtered by
// provider or by the presence of prices.
//
// Throws simdjson::simdjson_error when the text is not JSON, and
// LiteLLMError::decodeFailed("root is not an object") when the root is not an
// object.
std::vector<LiteLLMEntry> decode(std::string_view json);

} // namespace tb::LiteLLMPriceList
