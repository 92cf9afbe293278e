#pragma once

#include "core/l10n/SystemReason.h"

#include <QNetworkReply>
#include <string>
#include <string_view>

namespace tb::NetworkReason {

// The reason-table entry of a failed transfer's code (and the library's
// text for it, which tells an unreachable network among unknown errors).
SystemReason::Reason reasonOf(QNetworkReply::NetworkError code, std::string_view errorText = {});

// Why a finished reply failed, in `language`: its HTTP status when that is
// outside 200 to 299, else its network error. The reply's own text (with the
// host, the address and the library's words) is for the developer log.
std::string text(const QNetworkReply& reply, Language language);

} // namespace tb::NetworkReason
