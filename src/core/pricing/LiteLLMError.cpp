/*
 * Builds the two kinds of LiteLLMError. Each factory fills kind, status and reason, and hands the
 * user-visible text to std::runtime_error as what().
 */
#include "core/pricing/LiteLLMError.h"

namespace tb {

LiteLLMError::LiteLLMError(Kind kind, int statusCode, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), statusCode_(statusCode), message_(std::move(message)) {}

LiteLLMError LiteLLMError::invalidResponse(int statusCode) {
    return LiteLLMError(Kind::invalidResponse, statusCode, {},
                        "LiteLLM fetch failed with HTTP " + std::to_string(statusCode) + ".");
}

LiteLLMError LiteLLMError::decodeFailed(const std::string& message) {
    // Carries status 0. The reason appears raw in message() and after the "LiteLLM decode failed:
    // " prefix in what().
    return LiteLLMError(Kind::decodeFailed, 0, message, "LiteLLM decode failed: " + message);
}

} // namespace tb
