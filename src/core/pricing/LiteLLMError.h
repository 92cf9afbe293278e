#pragma once

#include <stdexcept>
#include <string>

namespace tb {

// A failure of the LiteLLM price list; what() is the user-visible message.
class LiteLLMError : public std::runtime_error {
public:
    enum class Kind { invalidResponse, decodeFailed };

    // The server answered with an HTTP status outside 200 to 299.
    static LiteLLMError invalidResponse(int statusCode);
    // The document is JSON but not a price list.
    static LiteLLMError decodeFailed(const std::string& message);

    Kind kind() const { return kind_; }
    // The HTTP status of invalidResponse, else 0.
    int statusCode() const { return statusCode_; }
    // The reason of decodeFailed, else empty.
    const std::string& message() const { return message_; }

private:
    LiteLLMError(Kind kind, int statusCode, std::string message, const std::string& description);

    Kind kind_;
    int statusCode_ = 0;
    std::string message_;
};

} // namespace tb
