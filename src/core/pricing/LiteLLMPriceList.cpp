/*
 * Turns the LiteLLM JSON price document into LiteLLMEntry values with simdjson. decode parses the
 * whole text with the DOM reader and lets any error escape. decodeSkippingUnreadable tries decode
 * first and, only on a number error, falls back to decodeMemberByMember, which walks the root with
 * the on-demand reader and reparses each model's text alone. A model that still fails on a number
 * is read field by field. Every path turns a member into a Reading and hands it to the one entryOf
 * template, so a value converts to the same price or limit whichever reader saw it.
 */
#include "core/pricing/LiteLLMPriceList.h"

#include "core/pricing/LiteLLMError.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <unordered_map>

namespace tb::LiteLLMPriceList {
namespace {

// A member's value as the entry reads it, whichever reader read it.
struct Reading {
    // none stands for a missing member and for any string, null, array or object value, all of
    // which later read as an absent field.
    enum class Kind { none, floating, signedInteger, unsignedInteger, boolean };
    Kind kind = Kind::none;
    double floating = 0;
    std::int64_t signedInteger = 0;
    std::uint64_t unsignedInteger = 0;
    bool boolean = false;
};

// Only doubles, the two integer kinds and booleans are recorded; every other element type leaves
// the reading at none.
Reading readingOf(simdjson::dom::element value) {
    Reading reading;
    switch (value.type()) {
    case simdjson::dom::element_type::DOUBLE:
        reading.kind = Reading::Kind::floating;
        reading.floating = double(value);
        break;
    case simdjson::dom::element_type::INT64:
        reading.kind = Reading::Kind::signedInteger;
        reading.signedInteger = int64_t(value);
        break;
    case simdjson::dom::element_type::UINT64:
        reading.kind = Reading::Kind::unsignedInteger;
        reading.unsignedInteger = uint64_t(value);
        break;
    case simdjson::dom::element_type::BOOL:
        reading.kind = Reading::Kind::boolean;
        reading.boolean = bool(value);
        break;
    default:
        break;
    }
    return reading;
}

// Booleans price as 1.0 or 0.0, so true gives a cost of one dollar per token. Integers are
// converted to double, which can round values above 2^53.
std::optional<double> price(const Reading& value) {
    switch (value.kind) {
    case Reading::Kind::floating:
        return value.floating;
    case Reading::Kind::signedInteger:
        return static_cast<double>(value.signedInteger);
    case Reading::Kind::unsignedInteger:
        return static_cast<double>(value.unsignedInteger);
    case Reading::Kind::boolean:
        return value.boolean ? 1.0 : 0.0;
    case Reading::Kind::none:
        break;
    }
    return std::nullopt;
}

// A floating-point limit is truncated toward zero; one that does not fit a
// signed 64-bit integer has no reading and counts as absent.
std::optional<std::int64_t> tokenLimit(const Reading& value) {
    switch (value.kind) {
    case Reading::Kind::signedInteger:
        return value.signedInteger;
    case Reading::Kind::unsignedInteger:
        // Example: 9223372036854775808 (2^63) is one past the int64 maximum, so the limit is
        // absent rather than wrapping negative.
        if (value.unsignedInteger > static_cast<uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value.unsignedInteger);
    case Reading::Kind::floating: {
        // Example: 128000.7 truncates to 128000 and -3.5 to -3.
        const double truncated = std::trunc(value.floating);
        // 2^63 is exactly representable; anything at or above it overflows.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 ||
            truncated >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(truncated);
    }
    case Reading::Kind::boolean:
        // A boolean limit reads as 1 or 0, matching how price treats booleans.
        return value.boolean ? 1 : 0;
    case Reading::Kind::none:
        break;
    }
    return std::nullopt;
}

constexpr std::string_view providerKey = "litellm_provider";
// entryOf reads these by position, so index 0 to 5 must stay in the order of the LiteLLMEntry cost
// fields they fill. isOneOf also uses this list to pick the members the field-by-field reader
// keeps.
constexpr std::string_view priceKeys[] = {
    "input_cost_per_token",
    "output_cost_per_token",
    "cache_read_input_token_cost",
    "cache_creation_input_token_cost",
    "input_cost_per_token_above_200k_tokens",
    "output_cost_per_token_above_200k_tokens",
};
constexpr std::string_view limitKeys[] = {"max_input_tokens", "max_output_tokens"};

// `read(key)` gives the member's reading (none when it is missing).
template <class Read>
LiteLLMEntry entryOf(std::string_view key, std::optional<std::string> provider, const Read& read) {
    // Both readers build entries here, so the mapping from key to field exists once and cannot
    // drift between the DOM and on-demand paths.
    LiteLLMEntry entry;
    entry.modelId = std::string(key);
    entry.provider = std::move(provider);
    entry.inputCostPerToken = price(read(priceKeys[0]));
    entry.outputCostPerToken = price(read(priceKeys[1]));
    entry.cacheReadInputTokenCost = price(read(priceKeys[2]));
    entry.cacheCreationInputTokenCost = price(read(priceKeys[3]));
    entry.inputCostAbove200kTokens = price(read(priceKeys[4]));
    entry.outputCostAbove200kTokens = price(read(priceKeys[5]));
    entry.maxInputTokens = tokenLimit(read(limitKeys[0]));
    entry.maxOutputTokens = tokenLimit(read(limitKeys[1]));
    return entry;
}

LiteLLMEntry entryOf(std::string_view key, simdjson::dom::object model) {
    std::optional<std::string> provider;
    // The provider is set only when litellm_provider exists and is a string; any other type leaves
    // it absent.
    if (std::string_view text; model[providerKey].get(text) == simdjson::SUCCESS) {
        provider = std::string(text);
    }
    // A missing member or failed lookup yields an empty Reading, which entryOf turns into an
    // absent field.
    return entryOf(key, std::move(provider), [&model](std::string_view name) {
        simdjson::dom::element value;
        return model[name].get(value) == simdjson::SUCCESS ? readingOf(value) : Reading{};
    });
}

// A linear scan is enough: the lists hold six and two keys.
template <std::size_t N> bool isOneOf(std::string_view key, const std::string_view (&keys)[N]) {
    for (const std::string_view each : keys) {
        if (key == each) {
            return true;
        }
    }
    return false;
}

// A model whose object holds a number the whole-object reader refuses, read
// member by member: only the members an entry uses are read (the first of
// each name, as the object reader finds it). A token limit or any other
// member that cannot be read counts as absent; a price that cannot be read
// leaves the model out, with the reader's words in `failure`.
std::optional<LiteLLMEntry> entryReadMemberByMember(const std::string& name, std::string_view raw,
                                                    simdjson::ondemand::parser& parser,
                                                    std::string& failure) {
    // The copy gives the on-demand parser the padded buffer it needs. The parser is reused by the
    // caller, so each call's document is only valid until the next iterate.
    const simdjson::padded_string padded(raw);
    simdjson::ondemand::document document = parser.iterate(padded);
    simdjson::ondemand::object object;
    if (const auto error = document.get_object().get(object); error) {
        failure = simdjson::error_message(error);
        return std::nullopt;
    }
    std::unordered_map<std::string, Reading> readings;
    std::optional<std::string> provider;
    // Only the first litellm_provider member counts. If it is not a string, the provider stays
    // absent and later duplicates are still ignored.
    bool providerSeen = false;
    for (auto field : object) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (const auto error = field.unescaped_key().get(key); error) {
            failure = simdjson::error_message(error);
            return std::nullopt;
        }
        // A value the reader cannot reach is passed over rather than failing the model.
        if (field.value().get(value) != simdjson::SUCCESS) {
            continue;
        }
        if (key == providerKey) {
            if (!providerSeen) {
                providerSeen = true;
                if (std::string_view text; value.get_string().get(text) == simdjson::SUCCESS) {
                    provider = std::string(text);
                }
            }
            continue;
        }
        const bool isPrice = isOneOf(key, priceKeys);
        // Unused members are skipped unread. Only the first occurrence of a key is kept. Because
        // the map slot is created before the type checks below, an unreadable first occurrence
        // still blocks a later duplicate.
        if ((!isPrice && !isOneOf(key, limitKeys)) || readings.count(std::string(key)) != 0) {
            continue;
        }
        Reading& reading = readings[std::string(key)];
        simdjson::ondemand::json_type type;
        // When the type cannot be read, the slot stays at none and the field is absent.
        if (value.type().get(type) != simdjson::SUCCESS) {
            continue;
        }
        // Booleans get their own reading, so price and tokenLimit give 1 or 0 just as on the DOM
        // path.
        if (type == simdjson::ondemand::json_type::boolean) {
            if (bool flag = false; value.get_bool().get(flag) == simdjson::SUCCESS) {
                reading.kind = Reading::Kind::boolean;
                reading.boolean = flag;
            }
            continue;
        }
        // Strings, nulls, arrays and objects leave the reading at none.
        if (type != simdjson::ondemand::json_type::number) {
            continue;
        }
        simdjson::ondemand::number number;
        // Example: "input_cost_per_token": 1e400 drops the whole model and records the reader's
        // message, while "max_input_tokens": 1e400 only leaves that limit absent.
        if (const auto error = value.get_number().get(number); error) {
            if (isPrice) {
                failure = simdjson::error_message(error);
                return std::nullopt;
            }
            continue; // a token limit nobody can read: absent
        }
        switch (number.get_number_type()) {
        case simdjson::ondemand::number_type::floating_point_number:
            reading.kind = Reading::Kind::floating;
            reading.floating = number.get_double();
            break;
        case simdjson::ondemand::number_type::signed_integer:
            reading.kind = Reading::Kind::signedInteger;
            reading.signedInteger = number.get_int64();
            break;
        case simdjson::ondemand::number_type::unsigned_integer:
            reading.kind = Reading::Kind::unsignedInteger;
            reading.unsignedInteger = number.get_uint64();
            break;
        }
    }
    // Turns the collected readings into an entry through the same template the DOM path uses.
    return entryOf(name, std::move(provider), [&readings](std::string_view key) {
        const auto found = readings.find(std::string(key));
        return found == readings.end() ? Reading{} : found->second;
    });
}

// Only these two codes are treated as a fault confined to one model. Any other code means the
// document itself is broken.
bool isNumberError(simdjson::error_code code) {
    return code == simdjson::NUMBER_ERROR || code == simdjson::NUMBER_OUT_OF_RANGE;
}

// Walks the root's members without reading their values (the on-demand
// reader checks only the structure), then reads each model's object on its
// own, so that a number nobody can read fails that model alone.
Decoded decodeMemberByMember(std::string_view json) {
    // Parses the whole text a second time, this time without converting any values.
    const simdjson::padded_string padded(json);
    simdjson::ondemand::parser walker;
    simdjson::ondemand::document document = walker.iterate(padded);
    simdjson::ondemand::object models;
    // A non-object root raises the same error decode gives.
    if (document.get_object().get(models) != simdjson::SUCCESS) {
        throw LiteLLMError::decodeFailed("root is not an object");
    }
    Decoded decoded;
    simdjson::dom::parser reader;
    simdjson::ondemand::parser memberReader;
    for (auto field : models) {
        // value() throws simdjson_error when a key cannot be unescaped, which ends the whole
        // decode.
        std::string_view key = field.unescaped_key().value();
        simdjson::ondemand::object value;
        // Skipped members are not listed in skipped, matching what decode leaves out.
        if (key == "sample_spec" || field.value().get_object().get(value) != simdjson::SUCCESS) {
            continue;
        }
        const std::string name(key);
        // The model's own text span, reparsed below in isolation so that its failure touches no
        // other model.
        const std::string_view raw = value.raw_json().value();
        simdjson::dom::object model;
        // A model that parses cleanly gets exactly the entry decode would have produced. The DOM
        // parser is reused across models.
        if (const auto error = reader.parse(raw.data(), raw.size()).get(model); !error) {
            decoded.entries.push_back(entryOf(name, model));
            continue;
        } else if (!isNumberError(error)) {
            // Any error other than a number error names the model in skipped with simdjson's
            // message.
            decoded.skipped.push_back({name, simdjson::error_message(error)});
            continue;
        }
        std::string failure;
        // After a number error, the model is retried field by field, and only a price that cannot
        // be read drops it.
        if (auto entry = entryReadMemberByMember(name, raw, memberReader, failure)) {
            decoded.entries.push_back(std::move(*entry));
        } else {
            decoded.skipped.push_back({name, failure});
        }
    }
    return decoded;
}

} // namespace

std::vector<LiteLLMEntry> decode(std::string_view json) {
    simdjson::dom::parser parser;
    // Converting the parse result to an element throws simdjson_error when the text is not JSON.
    simdjson::dom::element root = parser.parse(json.data(), json.size());
    simdjson::dom::object models;
    if (root.get(models) != simdjson::SUCCESS) {
        throw LiteLLMError::decodeFailed("root is not an object");
    }
    std::vector<LiteLLMEntry> entries;
    // The member count is an upper bound, since sample_spec and non-object members are skipped.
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
        // Fast path: the whole document decodes, so skipped stays empty.
        return {decode(json), {}};
    } catch (const simdjson::simdjson_error& error) {
        // Only a number can fail one model without breaking the document's
        // structure; every other error stands for the whole list.
        if (!isNumberError(error.error())) {
            throw;
        }
    }
    // Reached only after a number error, so the document is parsed again member by member.
    return decodeMemberByMember(json);
}

} // namespace tb::LiteLLMPriceList
