#include "core/appserver/JSONValue.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace tb {

JSONValue JSONValue::from(const simdjson::dom::element& element) {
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
        Array array;
        simdjson::dom::array items = element.get_array().value_unsafe();
        for (simdjson::dom::element item : items) {
            array.push_back(from(item));
        }
        return JSONValue(std::move(array));
    }
    case element_type::OBJECT: {
        Object object;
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

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    if (parser.parse(text.data(), text.size(), true).get(element) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return from(element);
}

nlohmann::json JSONValue::toJSON() const {
    struct Visitor {
        nlohmann::json operator()(bool value) const { return value; }
        nlohmann::json operator()(double value) const {
            constexpr double exactLimit = 9007199254740992.0; // 2^53
            if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= exactLimit) {
                return static_cast<std::int64_t>(value);
            }
            return value;
        }
        nlohmann::json operator()(const std::string& value) const { return value; }
        nlohmann::json operator()(const Array& value) const {
            nlohmann::json array = nlohmann::json::array();
            for (const JSONValue& item : value) {
                array.push_back(item.toJSON());
            }
            return array;
        }
        nlohmann::json operator()(const Object& value) const {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, item] : value) {
                object[key] = item.toJSON();
            }
            return object;
        }
        nlohmann::json operator()(const Null&) const { return nullptr; }
    };
    return std::visit(Visitor{}, storage_);
}

std::string JSONValue::serialized() const {
    return toJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tb
