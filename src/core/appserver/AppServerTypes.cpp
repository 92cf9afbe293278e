/*
 * Reads and writes the JSON-RPC lines of the app-server session. decode parses a reply with
 * simdjson through JSONReading and turns result and error data into JSONValue; idOf recovers just
 * the id when a full decode fails. Requests are built as nlohmann::json and dumped to one compact
 * line.
 */
#include "core/appserver/AppServerTypes.h"

#include "core/appserver/JSONReading.h"
#include "core/appserver/JSONValueCoding.h"

#include <simdjson.h>

namespace tb {

JSONRPCResponse JSONRPCResponse::decode(std::string_view line) {
    simdjson::dom::parser parser;
    // The path "response" makes errors read like "response.id: expected a string", since each
    // member's path is the object's path, a dot, and the key.
    JSONReading::Object reply(JSONReading::parseDocument(parser, line), "response");
    JSONRPCResponse response;
    response.id = reply.text("id");
    if (auto result = reply.member("result")) {
        response.result = JSONValueCoding::from(*result);
    }
    if (auto errorMember = reply.object("error")) {
        JSONRPCError error;
        auto code = errorMember->wholeNumber("code");
        auto message = errorMember->text("message");
        // Both members are checked before either is stored; code goes through wholeNumber, so 5.0
        // is accepted and 5.5 throws.
        if (!code) {
            throw JSONDecodingError("response.error: missing \"code\"");
        }
        if (!message) {
            throw JSONDecodingError("response.error: missing \"message\"");
        }
        error.code = *code;
        error.message = *message;
        if (auto data = errorMember->member("data")) {
            error.data = JSONValueCoding::from(*data);
        }
        response.error = std::move(error);
    }
    return response;
}

// Never throws: simdjson reports failures as error codes here, so a parse error, a non-object, or
// a missing or non-text "id" all give nothing.
std::optional<std::string> JSONRPCResponse::idOf(std::string_view line) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(line);
    simdjson::dom::object object;
    std::string_view id;
    if (parser.parse(padded).get_object().get(object) || object["id"].get_string().get(id)) {
        return std::nullopt;
    }
    return std::string(id);
}

InitializeParams InitializeParams::standard() {
    return InitializeParams{{"lanternfen", "0.1.0"}, "0.1.0"};
}

nlohmann::json InitializeParams::toJSON() const {
    return nlohmann::json{
        {"clientInfo", {{"name", clientInfo.name}, {"version", clientInfo.version}}},
        {"protocolVersion", protocolVersion},
        {"capabilities", nlohmann::json::object()},
    };
}

std::string JSONRPCRequest::serialized() const {
    nlohmann::json message{{"jsonrpc", jsonrpc}, {"id", id}, {"method", method}, {"params", params}};
    // Indent -1 gives compact output with no line breaks; the replace handler writes invalid UTF-8
    // in strings as U+FFFD instead of throwing.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tb
