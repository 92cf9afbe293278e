#pragma once

#include "core/l10n/Language.h"

#include <string>
#include <system_error>

namespace tb {

// The system's reason for a failed file or network operation, as a user
// reads it inside a sentence. English keeps the system's own words; in
// Chinese the common reasons (no space, permission denied, read-only file
// system, not found, network unreachable, timed out) have words of their
// own, and any other keeps the system's text.
namespace SystemReason {

std::string text(const std::error_code& error, Language language);
// In the active language.
std::string text(const std::error_code& error);
// An errno value.
std::string text(int errnoValue, Language language);
std::string text(int errnoValue);

} // namespace SystemReason
} // namespace tb
