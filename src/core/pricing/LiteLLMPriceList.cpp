#include "core/pricing/LiteLLMPriceList.h"

#include "core/pricing/LiteLLMError.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <simdjson.h>

namespace tb::LiteLLMPriceList {
namespace {

std::optional<double> price(simdjson::dom::object model, std::string_view key) {
    simdjson::dom::element value;
    if (model[key].get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    switch (value.type()) {
    case simdjson::dom::element_type::DOUBLE:
        return double(value);
    case simdjson::dom::element_type::INT64:
        return static_cast<double>(int64_t(value));
    case simdjson::dom::element_type::UINT64:
        return static_cast<double>(uint64_t(value));
    case simdjson::dom::element_type::BOOL:
        return bool(value) ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}

// A floating-point limit is truncated toward zero; one that does not fit a
// signed 64-bit integer has no reading and counts as absent.
std::optional<std::int64_t> tokenLimit(simdjson::dom::object model, std::string_view key) {
    simdjson::dom::element value;
    if (model[key].get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return int64_t(value);
    case simdjson::dom::element_type::UINT64: {
        const uint64_t number = uint64_t(value);
        if (number > static_cast<uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    case simdjson::dom::element_type::DOUBLE: {
        const double truncated = std::trunc(double(value));
        // 2^63 is exactly representable; anything at or above it overflows.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 ||
            truncated >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(truncated);
    }
    case simdjson::dom::element_type::BOOL:
        return bool(value) ? 1 : 0;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> text(simdjson::dom::object model, std::string_view key) {
    std::string_view value;
    if (model[key].get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return std::string(value);
}

LiteLLMEntry entryOf(std::string_view key, simdjson::dom::object model) {
    LiteLLMEntry entry;
    entry.modelId = std::string(key);
    entry.provider = text(model, "litellm_provider");
    entry.inputCostPerToken = price(model, "input_cost_per_token");
    entry.outputCostPerToken = price(model, "output_cost_per_token");
    entry.cacheReadInputTokenCost = price(model, "cache_read_input_token_cost");
    entry.cacheCreationInputTokenCost = price(model, "cache_creation_input_token_cost");
    entry.inputCostAbove200kTokens = price(model, "input_cost_per_token_above_200k_tokens");
    entry.outputCostAbove200kTokens = price(model, "output_cost_per_token_above_200k_tokens");
    entry.maxInputTokens = tokenLimit(model, "max_input_tokens");
    entry.maxOutputTokens = tokenLimit(model, "max_output_tokens");
    return entry;
}

bool isNumberError(simdjson::error_code code) {
    return code == simdjson::NUMBER_ERROR || code == simdjson::NUMBER_OUT_OF_RANGE;
}

// Walks the root's members without reading their values (the on-demand
// reader checks only the structure), then reads each model's object on its
// own, so that a number nobody can read fails that model alone.
Decoded decodeMemberByMember(std::string_view json) {
    const simdjson::padded_string padded(json);
    simdjson::ondemand::parser walker;
    simdjson::ondemand::document document = walker.iterate(padded);
    simdjson::ondemand::object models;
    if (document.get_object().get(models) != simdjson::SUCCESS) {
        throw LiteLLMError::decodeFailed("root is not an object");
    }
    Decoded decoded;
    simdjson::dom::parser reader;
    for (auto field : models) {
        std::string_view key = field.unescaped_key().value();
        simdjson::ondemand::object value;
        if (key == "sample_spec" || field.value().get_object().get(value) != simdjson::SUCCESS) {
            continue;
        }
        const std::string name(key);
        const std::string_view raw = value.raw_json().value();
        simdjson::dom::object model;
        if (const auto error = reader.parse(raw.data(), raw.size()).get(model); error) {
            decoded.skipped.push_back({name, simdjson::error_message(error)});
            continue;
        }
        decoded.entries.push_back(entryOf(name, model));
    }
    return decoded;
}

} // namespace

std::vector<LiteLLMEntry> decode(std::string_view json) {
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.parse(json.data(), json.size());
    simdjson::dom::object models;
    if (root.get(models) != simdjson::SUCCESS) {
        throw LiteLLMError::decodeFailed("root is not an object");
    }
    std::vector<LiteLLMEntry> entries;
    entries.reserve(models.size());
    for (auto [key, value] : models) {
        simdjson::dom::object model;
        if (key == "sample_spec" || value.get(model) != simdjson::SUCCESS) {
            continue;
        }
        entries.push_back(entryOf(key, model));
    }
    return entries;
}

Decoded decodeSkippingUnreadable(std::string_view json) {
    try {
        return {decode(json), {}};
    } catch (const simdjson::simdjson_error& error) {
        // Only a number can fail one model without breaking the document's
        // structure; every other error stands for the whole list.
        if (!isNumberError(error.error())) {
            throw;
        }
    }
    return decodeMemberByMember(json);
}

} // namespace tb::LiteLLMPriceList
