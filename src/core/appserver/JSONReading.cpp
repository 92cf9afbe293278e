/*
 * Typed member access over simdjson's DOM. Every accessor goes through member, which turns an
 * absent or null member into nothing; any kind mismatch throws JSONDecodingError with a dotted
 * path made from the object's path and the key, such as "response.error.code: expected a whole
 * number". Nested objects carry the longer path on.
 */
#include "core/appserver/JSONReading.h"

#include "core/appserver/AppServerTypes.h"

#include <cmath>
#include <limits>

namespace tb::JSONReading {

namespace {

// Marked noreturn so the accessors that call it last need no value after it.
[[noreturn]] void wrongKind(const std::string& path, const char* expected) {
    throw JSONDecodingError(path + ": expected " + expected);
}

} // namespace

Object::Object(simdjson::dom::element element, std::string path) : path_(std::move(path)) {
    if (element.get_object().get(object_) != simdjson::SUCCESS) {
        wrongKind(path_, "an object");
    }
}

std::string Object::pathOf(std::string_view key) const {
    return path_ + "." + std::string(key);
}

// at_key fails for a missing key; a present null is treated the same way.
std::optional<simdjson::dom::element> Object::member(std::string_view key) const {
    simdjson::dom::element element;
    if (object_.at_key(key).get(element) != simdjson::SUCCESS || element.is_null()) {
        return std::nullopt;
    }
    return element;
}

std::optional<std::string> Object::text(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    std::string_view value;
    if (element->get_string().get(value) != simdjson::SUCCESS) {
        wrongKind(pathOf(key), "a string");
    }
    return std::string(value);
}

std::optional<bool> Object::boolean(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    bool value = false;
    if (element->get_bool().get(value) != simdjson::SUCCESS) {
        wrongKind(pathOf(key), "a boolean");
    }
    return value;
}

// Integers pass too, since is_number covers every numeric kind and get_double converts them;
// value_unsafe is used only after that check.
std::optional<double> Object::number(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    if (!element->is_number()) {
        wrongKind(pathOf(key), "a number");
    }
    return element->get_double().value_unsafe();
}

// Integers that fit int64 return directly; a JSON number written with a fraction or exponent, such
// as 1e3, is read as a double and accepted when whole, giving 1000.
std::optional<std::int64_t> Object::wholeNumber(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    std::int64_t integer = 0;
    if (element->get_int64().get(integer) == simdjson::SUCCESS) {
        return integer;
    }
    if (element->is_double()) {
        // 300.0 is still a whole number; 300.5 is not.
        double value = element->get_double().value_unsafe();
        // 2^63 is exact as a double; value < limit excludes 2^63 itself, which would overflow the
        // cast, while -2^63 is the int64 minimum and allowed.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::trunc(value) == value && value >= -limit && value < limit) {
            return static_cast<std::int64_t>(value);
        }
    }
    wrongKind(pathOf(key), "a whole number");
}

std::optional<Object> Object::object(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    return Object(*element, pathOf(key));
}

std::optional<simdjson::dom::array> Object::array(std::string_view key) const {
    auto element = member(key);
    if (!element) {
        return std::nullopt;
    }
    simdjson::dom::array value;
    if (element->get_array().get(value) != simdjson::SUCCESS) {
        wrongKind(pathOf(key), "an array");
    }
    return value;
}

// The true argument lets the parser copy the text into its own padded buffer, so callers need not
// pad the input.
simdjson::dom::element parseDocument(simdjson::dom::parser& parser, std::string_view text) {
    simdjson::dom::element document;
    if (auto error = parser.parse(text.data(), text.size(), true).get(document); error) {
        throw JSONDecodingError(std::string("not valid JSON: ") + simdjson::error_message(error));
    }
    return document;
}

} // namespace tb::JSONReading
