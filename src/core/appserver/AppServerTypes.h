#pragma once

#include "core/importer/codex/JSONValue.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tb {

// The JSON-RPC messages of one `codex app-server` session: one JSON object
// per line on the child's standard input and output.

// A reply that could not be read: what was wrong and where.
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JSONRPCError {
    std::int64_t code = 0;
    std::string message;
    std::optional<JSONValue> data;

    bool operator==(const JSONRPCError&) const = default;
};

// One line the server wrote. A notification (no "id") reads as a response
// whose three members are all absent.
struct JSONRPCResponse {
    std::optional<std::string> id;
    std::optional<JSONValue> result;
    std::optional<JSONRPCError> error;

    bool operator==(const JSONRPCResponse&) const = default;

    // A member holding null counts as absent; unknown members are ignored.
    // Throws JSONDecodingError for text that is not a JSON object, an "id"
    // that is not text, or an "error" without a whole "code" and a text
    // "message".
    static JSONRPCResponse decode(std::string_view line);

    // The text "id" of a line that is a JSON object, whatever its other
    // members hold: which request a reply that cannot be decoded answers.
    static std::optional<std::string> idOf(std::string_view line);
};

struct EmptyParams {
    nlohmann::json toJSON() const { return nlohmann::json::object(); }
};

struct InitializeParams {
    struct ClientInfo {
        std::string name;
        std::string version;
    };
    ClientInfo clientInfo;
    std::string protocolVersion;

    // The values this program introduces itself with.
    static InitializeParams standard();
    nlohmann::json toJSON() const;
};

struct JSONRPCRequest {
    std::string jsonrpc = "2.0";
    std::string id;
    std::string method;
    nlohmann::json params = nlohmann::json::object();

    template <class Params>
    static JSONRPCRequest make(std::string id, std::string method, const Params& params) {
        return JSONRPCRequest{"2.0", std::move(id), std::move(method), params.toJSON()};
    }

    // Compact JSON text without a line break, so a message never spans lines.
    std::string serialized() const;
};

} // namespace tb
