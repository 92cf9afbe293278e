/*
 * Tests LiteLLMPriceList's reading of the LiteLLM price document, a JSON object keyed by model id.
 * decode turns each object member except sample_spec into a LiteLLMEntry, reading prices as
 * doubles and token limits as int64 and leaving unreadable fields absent; it throws LiteLLMError
 * for a non-object root and lets the JSON reader's error through otherwise.
 * decodeSkippingUnreadable instead drops a model whose price cannot be read and records why;
 * LiteLLMError's HTTP message is checked last.
 */
#include "core/pricing/LiteLLMPriceList.h"

#include "core/pricing/LiteLLMError.h"

#include <gtest/gtest.h>
#include <simdjson.h>

namespace tb {
namespace {

TEST(LiteLLMPriceListTest, EveryObjectMemberButTheSampleSpecIsAnEntryInDocumentOrder) {
    const auto entries = LiteLLMPriceList::decode(R"({
        "sample_spec": {"input_cost_per_token": 1},
        "openrouter/gpt-5.4": {"litellm_provider": "openrouter"},
        "note": "not a model",
        "gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05,
                  "cache_read_input_token_cost": 1.25e-07, "cache_creation_input_token_cost": 0,
                  "input_cost_per_token_above_200k_tokens": 2.5e-06,
                  "output_cost_per_token_above_200k_tokens": 1.5e-05,
                  "max_input_tokens": 272000, "max_output_tokens": 128000, "litellm_provider": "openai"},
        "list": [1, 2]
    })");

    // Members whose value is not an object, here a string and an array, are passed over without
    // error, and an object with no prices still becomes an entry.
    ASSERT_EQ(entries.size(), 2u);
    LiteLLMEntry alias;
    alias.modelId = "openrouter/gpt-5.4";
    alias.provider = "openrouter";
    EXPECT_EQ(entries[0], alias);
    // The aggregate order is model id, provider, input and output cost, cache-read and
    // cache-creation cost, the two above-200k costs, then max input and max output tokens.
    const LiteLLMEntry expected{"gpt-5", "openai", 1.25e-06, 1e-05,  1.25e-07,
                                0.0,     2.5e-06,  1.5e-05,  272000, 128000};
    EXPECT_EQ(entries[1], expected);
}

TEST(LiteLLMPriceListTest, NumbersAreReadFromAnyNumericKindAndAnythingElseIsAbsent) {
    struct Case {
        const char* json;
        std::optional<double> price;
        std::optional<std::int64_t> limit;
    };
    // A price takes any numeric kind as a double, and booleans as 1 and 0. A limit is truncated
    // toward zero, 2.5 to 2 and -8.9 to -8, and is absent once the value leaves the int64 range,
    // as 9.3e18 and the largest uint64 do, while INT64_MAX itself is kept. Strings, null, arrays
    // and objects are absent for both.
    const Case cases[] = {
        {"2.5", 2.5, 2},
        {"8.0", 8.0, 8},
        {"-8.9", -8.9, -8},
        {"3", 3.0, 3},
        {"18446744073709551615", 18446744073709551615.0, std::nullopt},
        {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
        {"9.3e18", 9.3e18, std::nullopt},
        {"-1e300", -1e300, std::nullopt},
        {"true", 1.0, 1},
        {"false", 0.0, 0},
        {"\"8\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[8]", std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The same text fills both fields, so one value shows both readings.
        const std::string document = std::string(R"({"m": {"input_cost_per_token": )") + c.json +
                                     R"(, "max_input_tokens": )" + c.json + "}}";
        const auto entries = LiteLLMPriceList::decode(document);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].inputCostPerToken, c.price);
        EXPECT_EQ(entries[0].maxInputTokens, c.limit);
    }
}

TEST(LiteLLMPriceListTest, ARootThatIsNotAnObjectFailsToDecode) {
    for (const char* document : {"[]", "\"prices\"", "42", "null"}) {
        SCOPED_TRACE(document);
        try {
            LiteLLMPriceList::decode(document);
            FAIL() << "decoded";
        } catch (const LiteLLMError& error) {
            EXPECT_EQ(error.kind(), LiteLLMError::Kind::decodeFailed);
            // message() holds the reason alone; what() adds the decode-failed prefix.
            EXPECT_EQ(error.message(), "root is not an object");
            EXPECT_STREQ(error.what(), "LiteLLM decode failed: root is not an object");
        }
    }
}

TEST(LiteLLMPriceListTest, TextThatIsNotJSONFailsWithTheReadersError) {
    // Truncated JSON and empty text are not wrapped in LiteLLMError; the simdjson exception
    // reaches the caller.
    EXPECT_THROW(LiteLLMPriceList::decode(R"({"gpt-5": {"input_cost_per_token": )"),
                 simdjson::simdjson_error);
    EXPECT_THROW(LiteLLMPriceList::decode(""), simdjson::simdjson_error);
}

TEST(LiteLLMPriceListTest, AModelWithANumberOutOfRangeIsLeftOutAndTheRestAreKept) {
    struct Case {
        const char* name;
        const char* bad;
        // Nothing: the model is left out for this reason. Else it is kept
        // with these prices, the number it could not read counted as absent.
        const char* reason;
        std::optional<double> input = std::nullopt;
        std::optional<double> output = std::nullopt;
        std::optional<std::int64_t> maxOutput = std::nullopt;
    };
    // A price past the double range, positive or negative, or such a cache price drops the model
    // with the reader's message. A limit past int64 or past the double range only clears that
    // limit, and a bad number inside a member that is not read has no effect.
    const Case cases[] = {
        {"a price past the largest double", R"({"input_cost_per_token": 1e400, "output_cost_per_token": 1})",
         "Problem while parsing a number"},
        {"a negative one", R"({"input_cost_per_token": -1e400})", "Problem while parsing a number"},
        {"a cache price", R"({"input_cost_per_token": 1, "cache_read_input_token_cost": 1e400})",
         "Problem while parsing a number"},
        {"a token limit past 64 bits",
         R"({"max_input_tokens": 123456789012345678901234567890, "input_cost_per_token": 2e-06,
             "output_cost_per_token": 8e-06, "max_output_tokens": 64000})",
         nullptr, 2e-06, 8e-06, 64000},
        {"a token limit past the largest double",
         R"({"litellm_provider": "anthropic", "input_cost_per_token": 6e-06, "output_cost_per_token": 3e-05,
             "max_input_tokens": 1e400})",
         nullptr, 6e-06, 3e-05},
        {"deep inside the model", R"({"tiers": [{"cost": 1e400}], "input_cost_per_token": 1})", nullptr, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // sample_spec and the non-object note also hold 1e400, yet they are neither entries nor
        // skipped, so they never count below.
        const std::string document = std::string(R"({"sample_spec": {"input_cost_per_token": 1e400},
            "gpt-5": {"input_cost_per_token": 1.25e-06, "output_cost_per_token": 1e-05},
            "broken/model": )") + c.bad +
                                     R"(,
            "note": 1e400,
            "claude-sonnet-4-5": {"input_cost_per_token": 3e-06, "output_cost_per_token": 1.5e-05}})";

        // The whole-document reader still refuses it; the refresh reads per model.
        EXPECT_THROW(LiteLLMPriceList::decode(document), simdjson::simdjson_error);
        const auto decoded = LiteLLMPriceList::decodeSkippingUnreadable(document);
        // The first and last models always survive; the broken one is either skipped, leaving two
        // entries, or kept between them as the third.
        ASSERT_EQ(decoded.entries.size(), c.reason ? 2u : 3u);
        EXPECT_EQ(decoded.entries.front().modelId, "gpt-5");
        EXPECT_EQ(decoded.entries.front().outputCostPerToken, 1e-05);
        EXPECT_EQ(decoded.entries.back().modelId, "claude-sonnet-4-5");
        EXPECT_EQ(decoded.entries.back().inputCostPerToken, 3e-06);
        if (c.reason) {
            const std::vector<LiteLLMPriceList::SkippedEntry> skipped = {{"broken/model", c.reason}};
            EXPECT_EQ(decoded.skipped, skipped);
            continue;
        }
        EXPECT_TRUE(decoded.skipped.empty());
        const LiteLLMEntry& kept = decoded.entries[1];
        EXPECT_EQ(kept.modelId, "broken/model");
        EXPECT_EQ(kept.inputCostPerToken, c.input);
        EXPECT_EQ(kept.outputCostPerToken, c.output);
        // maxInputTokens is absent in every kept case, either because it was unreadable or because
        // the case did not set it.
        EXPECT_EQ(kept.maxInputTokens, std::nullopt);
        EXPECT_EQ(kept.maxOutputTokens, c.maxOutput);
    }
    // Anything else wrong stays a failure of the whole list.
    EXPECT_THROW(LiteLLMPriceList::decodeSkippingUnreadable(R"({"a": {"b": 1e400}, "c": )"),
                 simdjson::simdjson_error);
    // Even the skipping reader rejects a non-object root with LiteLLMError rather than the
    // reader's error.
    EXPECT_THROW(LiteLLMPriceList::decodeSkippingUnreadable(R"([1e400])"), LiteLLMError);
}

TEST(LiteLLMErrorTest, InvalidResponseNamesTheStatus) {
    const auto error = LiteLLMError::invalidResponse(404);
    EXPECT_EQ(error.kind(), LiteLLMError::Kind::invalidResponse);
    EXPECT_EQ(error.statusCode(), 404);
    // The status code is kept on the error and written into what().
    EXPECT_STREQ(error.what(), "LiteLLM fetch failed with HTTP 404.");
}

} // namespace
} // namespace tb
