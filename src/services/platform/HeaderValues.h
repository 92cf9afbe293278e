#pragma once

#include <optional>
#include <QByteArray>
#include <string>
#include <utility>
#include <vector>

class QNetworkRequest;

namespace tb {

class SystemLogger;

// Header values come from files we do not own (an access token in the
// agent's auth.json, a version an agent printed). A carriage return or line
// feed in one would end the header and start another of the file's choosing,
// so a request with any control character in a header value is never sent.
namespace HeaderValues {

// Whether the value holds no control character (below 0x20, or 0x7F).
bool isSafe(const QByteArray& value);

// Why the request may not be sent ("the value of the header Authorization
// holds a control character"), or nothing when every value is safe. The
// refusal goes to `log` too, with the header's name only: the value may be a
// secret.
std::optional<std::string> refusal(const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                                   const SystemLogger& log);
std::optional<std::string> refusal(const QNetworkRequest& request, const SystemLogger& log);

} // namespace HeaderValues
} // namespace tb
