/*
 * Checks the JSON-RPC line types used to talk to the app server. Requests built with
 * JSONRPCRequest::make serialize to one line that holds only jsonrpc, id, method and params.
 * Responses decode from a line: null members count as absent, unknown members are ignored, and
 * malformed lines throw JSONDecodingError. JSONValueCoding keeps whole numbers free of a fraction
 * when it writes them back.
 */
#include "core/appserver/AppServerTypes.h"

#include "core/appserver/JSONValueCoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tb {
namespace {

TEST(AppServerTypesTest, RequestsCarryExactlyTheirMembers) {
    auto initialize = JSONRPCRequest::make("init", "initialize", InitializeParams::standard());
    // Both sides are parsed before comparing, so member order does not matter for this request.
    // The next request is compared as raw text, which pins the exact byte order.
    EXPECT_EQ(nlohmann::json::parse(initialize.serialized()), nlohmann::json::parse(R"({"jsonrpc":"2.0",
        "id":"init","method":"initialize","params":{"clientInfo":{"name":"lanternfen","version":"0.1.0"},
        "protocolVersion":"0.1.0","capabilities":{}}})"));
    auto read = JSONRPCRequest::make("call-0A1B2C3D", "account/rateLimits/read", EmptyParams{});
    // The expected text lists the keys alphabetically, id before jsonrpc, so serialization must
    // write them in that order.
    EXPECT_EQ(read.serialized(),
              R"({"id":"call-0A1B2C3D","jsonrpc":"2.0","method":"account/rateLimits/read","params":{}})");
    // The serialized request must hold no newline at all, so it fits on a single line.
    EXPECT_EQ(initialize.serialized().find('\n'), std::string::npos);
}

TEST(AppServerTypesTest, ResponsesReadNullAsAbsentAndIgnoreUnknownMembers) {
    struct Case {
        const char* name;
        const char* line;
        JSONRPCResponse expected;
    };
    // A notification has a method but no id, and it decodes to an empty response, as does a line
    // whose id, result and error are all null. The whole number 1 inside the array compares equal
    // to 1.0.
    const std::vector<Case> cases = {
        {"notification", R"({"jsonrpc":"2.0","method":"configWarning","params":{"a":1}})", {}},
        {"result",
         R"({"id":"init","result":{"ok":true,"n":[1,2.5,null,"x"]}})",
         {"init",
          JSONValue(JSONValue::Object{{"ok", true}, {"n", JSONValue::Array{1.0, 2.5, JSONValue(), "x"}}}),
          std::nullopt}},
        {"null members", R"({"id":null,"result":null,"error":null})", {}},
        {"error",
         R"({"id":"c","error":{"code":-32600,"message":"bad","data":{"k":"v"}}})",
         {"c", std::nullopt, JSONRPCError{-32600, "bad", JSONValue(JSONValue::Object{{"k", "v"}})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONRPCResponse::decode(c.line), c.expected);
    }
}

TEST(AppServerTypesTest, MalformedResponseLinesFail) {
    // An error missing its code or its message, an error code of 1.5, a top-level array, non-JSON
    // text and the empty line all throw.
    for (const char* line : {R"({"id":1})", R"({"error":{"message":"m"}})", R"({"error":{"code":1}})",
                             R"({"error":{"code":1.5,"message":"m"}})", "[]", "hello", ""}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(JSONRPCResponse::decode(line), JSONDecodingError);
    }
}

TEST(AppServerTypesTest, JSONValueWritesWholeNumbersWithoutFraction) {
    // 300 must be written back as 300, not 300.0, while 12.5 keeps its fraction. An unterminated
    // object yields an empty optional rather than a throw.
    auto value = JSONValueCoding::parse(R"({"a":300,"b":12.5,"c":true,"d":null,"e":[]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(JSONValueCoding::serialized(*value), R"({"a":300,"b":12.5,"c":true,"d":null,"e":[]})");
    EXPECT_FALSE(JSONValueCoding::parse("{").has_value());
}

} // namespace
} // namespace tb
