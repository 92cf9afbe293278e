#pragma once

#include "core/pricing/LiteLLMEntry.h"

#include <chrono>
#include <deque>
#include <memory>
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

    // `session` is not owned and must outlive this source.
    LiteLLMPricingSource(QUrl url, QNetworkAccessManager* session, QObject* parent = nullptr);
    ~LiteLLMPricingSource() override;

    const QUrl& url() const { return url_; }

    // How long a request may stay idle before it fails as timed out.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Downloads and decodes the list. The future fails with LiteLLMError (HTTP
    // status outside 200 to 299; a root that is not an object), TransportError,
    // or simdjson::simdjson_error for a body that is not JSON.
    QFuture<std::vector<LiteLLMEntry>> fetch();

private:
    using Promise = QPromise<std::vector<LiteLLMEntry>>;

    void sendNext();
    void finish(QNetworkReply* reply, Promise& promise);

    QUrl url_;
    QNetworkAccessManager* session_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
    std::deque<std::shared_ptr<Promise>> waiting_;
    bool inFlight_ = false;
};

} // namespace tb
