#include "core/appserver/JSONValueCoding.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace tb::JSONValueCoding {

JSONValue from(const simdjson::dom::element& element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::BOOL:
        return JSONValue(bool(element.get_bool().value_unsafe()));
    case element_type::INT64:
        return JSONValue(static_cast<double>(element.get_int64().value_unsafe()));
    case element_type::UINT64:
        return JSONValue(static_cast<double>(element.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
        return JSONValue(element.get_double().value_unsafe());
    case element_type::STRING:
        return JSONValue(std::string(element.get_string().value_unsafe()));
    case element_type::ARRAY: {
        JSONValue::Array array;
        simdjson::dom::array items = element.get_array().value_unsafe();
        for (simdjson::dom::element item : items) {
            array.push_back(from(item));
        }
        return JSONValue(std::move(array));
    }
    case element_type::OBJECT: {
        JSONValue::Object object;
        simdjson::dom::object fields = element.get_object().value_unsafe();
        for (auto field : fields) {
            // The first of repeated keys wins, as a key lookup would find it.
            object.emplace(std::string(field.key), from(field.value));
        }
        return JSONValue(std::move(object));
    }
    case element_type::NULL_VALUE:
        break;
    }
    return JSONValue();
}

std::optional<JSONValue> parse(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    if (parser.parse(text.data(), text.size(), true).get(element) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return from(element);
}

nlohmann::json toJSON(const JSONValue& value) {
    if (const bool* flag = value.boolValue()) {
        return *flag;
    }
    if (const double* number = value.numberValue()) {
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) <= exactLimit) {
            return static_cast<std::int64_t>(*number);
        }
        return *number;
    }
    if (const std::string* text = value.stringValue()) {
        return *text;
    }
    if (const JSONValue::Array* items = value.arrayValue()) {
        nlohmann::json array = nlohmann::json::array();
        for (const JSONValue& item : *items) {
            array.push_back(toJSON(item));
        }
        return array;
    }
    if (const JSONValue::Object* members = value.objectValue()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, item] : *members) {
            object[key] = toJSON(item);
        }
        return object;
    }
    return nullptr;
}

std::string serialized(const JSONValue& value) {
    return toJSON(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tb::JSONValueCoding
