#pragma once

#include "core/l10n/Language.h"

#include <optional>
#include <string>
#include <system_error>

namespace tb {

// Why a file or network operation failed, as a user reads it inside a
// sentence: one table of the reasons a user meets, in each language. The
// system's or the network library's own words (which name hosts, paths and
// internals) belong in the developer log only.
namespace SystemReason {

enum class Reason {
    timedOut,
    connectionRefused,
    connectionReset,
    networkUnreachable,
    hostNotFound,
    secureConnectionFailed,
    httpStatus,
    fileMissing,
    permissionDenied,
    diskFull,
    readOnlyFileSystem,
    notAFolder,
    // A transfer failed for a reason the table has no words of its own for.
    networkFailure,
};

// The reason in `language`; `httpStatus` is the status of Reason::httpStatus.
std::string text(Reason reason, Language language, int httpStatus = 0);
std::string text(Reason reason);

// The table's reason for a system error, if it has one.
std::optional<Reason> reasonOf(const std::error_code& error);

// A system error: in Chinese the table's words, in English the system's
// own (plain English already); a reason outside the table keeps the
// system's text in both.
std::string text(const std::error_code& error, Language language);
// In the active language.
std::string text(const std::error_code& error);
// An errno value.
std::string text(int errnoValue, Language language);
std::string text(int errnoValue);

} // namespace SystemReason
} // namespace tb
