/*
 * Accepts https to any host and plain http only to this machine, after turning away invalid,
 * hostless or user-info URLs.
 */
#include "services/platform/LoopbackOrHttps.h"

#include <QHostAddress>
#include <QUrl>

namespace tb {

bool isHttpsOrLoopbackHttp(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") {
        return true;
    }
    if (scheme != "http") {
        return false;
    }
    const QString host = url.host();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // A host name other than localhost parses as a null address, so it fails.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tb
