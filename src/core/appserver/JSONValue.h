#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace simdjson::dom {
class element;
}

namespace tb {

// Any JSON value. Every number is held as a double, as the peer's replies are
// read: integers beyond 2^53 lose precision on the way through.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Storage = std::variant<bool, double, std::string, Array, Object, Null>;

    JSONValue() : storage_(Null{}) {}
    JSONValue(bool value) : storage_(value) {}
    JSONValue(double value) : storage_(value) {}
    JSONValue(int value) : storage_(static_cast<double>(value)) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }
    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    const Object* object() const { return std::get_if<Object>(&storage_); }

    bool operator==(const JSONValue&) const = default;

    // The value of a parsed document; never fails for a valid element.
    static JSONValue from(const simdjson::dom::element& element);
    // The value of a JSON text, or nothing when the text is not valid JSON.
    static std::optional<JSONValue> parse(std::string_view text);

    // Whole numbers within the exact range of a double are written without a
    // fraction, so a length of 300 goes out as 300, not 300.0.
    nlohmann::json toJSON() const;
    // Compact JSON text.
    std::string serialized() const;

private:
    Storage storage_;
};

} // namespace tb
