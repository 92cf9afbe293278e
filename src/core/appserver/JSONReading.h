#pragma once

#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace tb::JSONReading {

// Strict typed access to the members of one JSON object. A member that is
// absent or null reads as nothing; a member of the wrong kind throws
// JSONDecodingError naming its path, which fails the whole decode.
class Object {
public:
    // Throws when the element is not an object.
    Object(simdjson::dom::element element, std::string path);

    const std::string& path() const { return path_; }
    simdjson::dom::object raw() const { return object_; }

    std::optional<simdjson::dom::element> member(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // Integers only; a number with a fraction or out of the signed 64-bit
    // range throws.
    std::optional<std::int64_t> wholeNumber(std::string_view key) const;
    std::optional<Object> object(std::string_view key) const;
    std::optional<simdjson::dom::array> array(std::string_view key) const;

    std::string pathOf(std::string_view key) const;

private:
    simdjson::dom::object object_;
    std::string path_;
};

// Parses a document; throws JSONDecodingError for text that is not JSON.
// The parser must outlive every element taken from the result.
simdjson::dom::element parseDocument(simdjson::dom::parser& parser, std::string_view text);

} // namespace tb::JSONReading
