#pragma once

#include "core/pricing/LiteLLMEntry.h"
#include "services/platform/BoundedReply.h"
#include "services/platform/ServiceClock.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <stdexcept>
#include <string>
#include <vector>

class QNetworkAccessManager;
template <typename T> class QPromise;

namespace tb {

class SettingsDomain;

// Reader of the public LiteLLM model price list. One request at a time: a
// fetch asked for while another is in flight is sent when that one is done.
// Lives on the thread of its network session; construction sends nothing.
class LiteLLMPricingSource : public QObject {
    Q_OBJECT

public:
    // Settings key of the list's address, and its built-in default.
    static constexpr const char* urlSettingKey = "settings.litellmPricingURL";
    static constexpr const char* builtInURL =
        "https://raw.githubusercontent.com/BerriAI/litellm/main/model_prices_and_context_window.json";
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    // The largest list read; the real one is a few MiB.
    static constexpr std::int64_t maximumBodyBytes = std::int64_t(64) * 1024 * 1024;

    // The address the settings name (an http or https URL), else the built-in one.
    static QUrl defaultURL();
    static QUrl defaultURL(const SettingsDomain& settings);

    // A failure of the transfer itself: the network layer's code and text.
    class TransportError : public std::runtime_error {
    public:
        TransportError(QNetworkReply::NetworkError code, const std::string& text)
            : std::runtime_error(text), code_(code) {}
        QNetworkReply::NetworkError code() const { return code_; }

    private:
        QNetworkReply::NetworkError code_;
    };

    // `session` is not owned and must outlive this source; the time limit runs
    // on `clock`.
    LiteLLMPricingSource(QUrl url, QNetworkAccessManager* session, QObject* parent = nullptr,
                         ServiceClock& clock = ServiceClock::system());
    ~LiteLLMPricingSource() override;

    const QUrl& url() const { return url_; }

    // How long a request may take, in all and idle, before it fails as timed out.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Downloads and decodes the list. The future fails with LiteLLMError (HTTP
    // status outside 200 to 299; a root that is not an object), TransportError
    // (also for a body over the size limit), or simdjson::simdjson_error for a
    // body that is not JSON. A model whose own numbers cannot be read is left
    // out, and the developer log names it ("pricing.litellm.entry.skip").
    QFuture<std::vector<LiteLLMEntry>> fetch();

private:
    using Promise = QPromise<std::vector<LiteLLMEntry>>;

    void sendNext();
    QCoro::Task<void> exchange(QNetworkReply* reply, std::shared_ptr<Promise> promise);
    static void finish(QNetworkReply* reply, BoundedReply::Overrun overrun, QByteArray body,
                       Promise& promise);

    QUrl url_;
    QNetworkAccessManager* session_;
    ServiceClock* clock_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    std::deque<std::shared_ptr<Promise>> waiting_;
    bool inFlight_ = false;
};

} // namespace tb
