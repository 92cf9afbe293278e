/*
 * Checks each raw header value of a request for control bytes and turns the first offending header
 * into a refusal text, which is also logged. The request overload copies the request's headers
 * into name-value pairs and defers to the list overload, so both give the same answer.
 */
#include "services/platform/HeaderValues.h"

#include "core/log/SystemLog.h"

#include <algorithm>
#include <QNetworkRequest>

namespace tb::HeaderValues {

bool isSafe(const QByteArray& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab (0x09) fails too, as does DEL; bytes from 0x80 up pass, so UTF-8 in a value is
        // allowed.
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::string> refusal(const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                                   const SystemLogger& log) {
    for (const auto& [name, value] : headers) {
        if (!isSafe(value)) {
            std::string why = "the value of the header " + name.toStdString() + " holds a control character";
            log.error("refused to send a request: " + why);
            return why;
        }
    }
    return std::nullopt;
}

std::optional<std::string> refusal(const QNetworkRequest& request, const SystemLogger& log) {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    for (const QByteArray& name : request.rawHeaderList()) {
        headers.emplace_back(name, request.rawHeader(name));
    }
    return refusal(headers, log);
}

} // namespace tb::HeaderValues
