#pragma once

class QUrl;

namespace tb {

// Whether a request to `url` may carry a secret or bring code: https, or
// plain http only to this machine (localhost or a loopback address, as the
// tests' servers are), and never a URL with user info in it.
bool isHttpsOrLoopbackHttp(const QUrl& url);

} // namespace tb
