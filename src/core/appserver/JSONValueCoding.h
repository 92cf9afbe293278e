#pragma once

#include "core/importer/codex/JSONValue.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace tb {

// Reading a JSON value from the wire and writing it back: the result of an
// app-server reply is held as a JSONValue and written out again to be decoded
// as the payload the call returns.
namespace JSONValueCoding {

// The value of a parsed element; never fails for a valid one.
JSONValue from(const simdjson::dom::element& element);
// The value of a JSON text, or nothing when the text is not valid JSON.
std::optional<JSONValue> parse(std::string_view text);

// Whole numbers within the exact range of a double are written without a
// fraction, so a length of 300 goes out as 300, not 300.0.
nlohmann::json toJSON(const JSONValue& value);
// Compact JSON text.
std::string serialized(const JSONValue& value);

} // namespace JSONValueCoding
} // namespace tb
