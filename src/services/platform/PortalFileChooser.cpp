/*
 * Asks the desktop portal over D-Bus for a folder to open or a file name to save, and holds the
 * caller in a local event loop until the portal's Response signal comes. chooseFolder and
 * chooseSaveFile turn their request into the portal's option map and pass it to request. request
 * subscribes to Response on the request path it predicts, makes the call, and then waits.
 * handleResponse stores the answer in answered_, response_ and results_ and quits the loop, and
 * firstLocalFile reduces that answer to one local URL.
 */
#include "services/platform/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QStringList>

namespace tb::portal {

// A filter as the portal takes it: a name and a list of (kind, pattern),
// kind 0 a glob.
struct Filter {
    QString name;
    QList<QPair<uint, QString>> patterns;
};

// Writes the structure as a name followed by an array of (kind, pattern) structures. The array's
// element type is given up front, so an empty pattern list still marshals with its signature.
QDBusArgument& operator<<(QDBusArgument& argument, const Filter& filter) {
    argument.beginStructure();
    argument << filter.name;
    argument.beginArray(qMetaTypeId<QPair<uint, QString>>());
    for (const auto& pattern : filter.patterns) {
        argument.beginStructure();
        argument << pattern.first << pattern.second;
        argument.endStructure();
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Filter& filter) {
    argument.beginStructure();
    argument >> filter.name;
    argument.beginArray();
    // Cleared first, so reading into a Filter that already holds patterns does not append to the
    // old ones.
    filter.patterns.clear();
    while (!argument.atEnd()) {
        QPair<uint, QString> pattern;
        argument.beginStructure();
        argument >> pattern.first >> pattern.second;
        argument.endStructure();
        filter.patterns << pattern;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

using Filters = QList<Filter>;

} // namespace tb::portal

// Lets a Filter travel inside a QVariant, which the option map needs for current_filter.
Q_DECLARE_METATYPE(tb::portal::Filter)

namespace tb {

using portal::Filter;
using portal::Filters;

namespace {

constexpr const char* service = "org.freedesktop.portal.Desktop";
constexpr const char* path = "/org/freedesktop/portal/desktop";
constexpr const char* chooser = "org.freedesktop.portal.FileChooser";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";

// A folder as the portal takes it: its path's bytes, ending in a zero byte.
QByteArray nullTerminated(const QString& folder) {
    // The path is encoded as the file system names it. With the zero byte that the portal's
    // byte-array field expects, "/home/a" goes as 8 bytes.
    QByteArray bytes = folder.toLocal8Bit();
    bytes.append('\0');
    return bytes;
}

// The request object the portal makes for `token`, known before the call
// so that the response is never missed.
QString requestPath(const QDBusConnection& bus, const QString& token) {
    // baseService is the connection's unique name, such as ":1.42". Dropping the colon and turning
    // the dots into underscores gives "1_42", so the handle is .../request/1_42/<token>.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // The pair, the pair list, Filter and the filter list must be known to the D-Bus type system
    // before chooseSaveFile marshals any filter.
    qDBusRegisterMetaType<QPair<uint, QString>>();
    qDBusRegisterMetaType<QList<QPair<uint, QString>>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<Filters>();
}

bool PortalFileChooser::isAvailable() const {
    // Without a live bus, its interface, or a registered portal name, there is no portal to ask.
    if (!bus_.isConnected() || !bus_.interface() || !bus_.interface()->isServiceRegistered(service).value()) {
        return false;
    }
    // Reading the chooser's version property shows that the portal object serves the FileChooser
    // interface, and not only that the name exists. The read blocks for at most 3000 ms.
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(chooser) << QStringLiteral("version");
    const QDBusMessage reply = bus_.call(get, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<QUrl> PortalFileChooser::chooseFolder(const FolderRequest& request,
                                                    const QString& parentWindow) {
    // "directory" makes OpenFile choose a folder. "modal" ties the dialog to parentWindow.
    QVariantMap options{{"directory", true}, {"modal", true}};
    if (!request.acceptLabel.isEmpty()) {
        options.insert("accept_label", request.acceptLabel);
    }
    if (request.startFolder) {
        options.insert("current_folder", nullTerminated(*request.startFolder));
    }
    return this->request("OpenFile", parentWindow, request.title, options);
}

std::optional<QUrl> PortalFileChooser::chooseSaveFile(const SaveRequest& request,
                                                      const QString& parentWindow) {
    QVariantMap options{{"modal", true}, {"current_name", request.proposedName}};
    if (!request.filterGlob.isEmpty()) {
        // Kind 0 is a glob. For example, "CSV" with "*.csv" becomes one filter ("CSV", [(0,
        // "*.csv")]), which is both offered and preselected.
        Filter filter{request.filterName, {{0u, request.filterGlob}}};
        options.insert("filters", QVariant::fromValue(Filters{filter}));
        options.insert("current_filter", QVariant::fromValue(filter));
    }
    return this->request("SaveFile", parentWindow, request.title, options);
}

std::optional<QUrl> PortalFileChooser::request(const QString& method, const QString& parentWindow,
                                               const QString& title, QVariantMap options) {
    // The random token gives each request its own handle path.
    const QString token = QStringLiteral("tallybrook%1").arg(QRandomGenerator::global()->generate());
    options.insert("handle_token", token);
    // Reset before subscribing, so an answer left over from a previous call is not taken for this
    // one.
    answered_ = false;
    results_.clear();
    QString handle = requestPath(bus_, token);
    // The subscription is made before the call, because the portal may send Response as soon as it
    // creates the request, before the call returns.
    bus_.connect(service, handle, requestInterface, "Response", this,
                 SLOT(handleResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, chooser, method);
    call << parentWindow << title << options;
    // The call only creates the request, and the portal has up to 10000 ms to return its path. The
    // user's choice arrives later, as the Response signal.
    const QDBusReply<QDBusObjectPath> reply = bus_.call(call, QDBus::Block, 10000);
    // When the call fails, nothing will answer, so the subscription is dropped and the result
    // reads as cancelled.
    if (!reply.isValid()) {
        bus_.disconnect(service, handle, requestInterface, "Response", this,
                        SLOT(handleResponse(uint, QVariantMap)));
        return std::nullopt;
    }
    // An older portal names the request itself.
    if (reply.value().path() != handle) {
        bus_.disconnect(service, handle, requestInterface, "Response", this,
                        SLOT(handleResponse(uint, QVariantMap)));
        // The subscription follows the path the portal actually returned.
        handle = reply.value().path();
        bus_.connect(service, handle, requestInterface, "Response", this,
                     SLOT(handleResponse(uint, QVariantMap)));
    }
    // A portal that goes away never answers.
    QDBusServiceWatcher gone(service, bus_, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop wait;
    // If the portal's name is unregistered, the wait ends with answered_ still false, so the
    // result is nullopt.
    connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &wait, &QEventLoop::quit);
    // loop_ lets handleResponse quit this particular loop. It is cleared afterwards, so a stray
    // signal after the return quits nothing.
    loop_ = &wait;
    // If handleResponse has already run, the loop would never be quit, so it is entered only while
    // answered_ is false.
    if (!answered_) {
        wait.exec();
    }
    loop_ = nullptr;
    bus_.disconnect(service, handle, requestInterface, "Response", this,
                    SLOT(handleResponse(uint, QVariantMap)));
    // An unanswered request, or one ended by the portal's disappearance, gives nullopt.
    return answered_ ? firstLocalFile(response_, results_) : std::nullopt;
}

void PortalFileChooser::handleResponse(uint response, const QVariantMap& results) {
    // The stored values are read by request once the loop returns.
    response_ = response;
    results_ = results;
    answered_ = true;
    if (loop_) {
        loop_->quit();
    }
}

// Static and free of bus state, so a response can be checked without a portal.
std::optional<QUrl> PortalFileChooser::firstLocalFile(uint response, const QVariantMap& results) {
    // 0: the user chose; 1: cancelled; 2: ended otherwise.
    if (response != 0) {
        return std::nullopt;
    }
    // Only the first URI counts, so an answer that carries several yields its first.
    const QStringList uris = results.value("uris").toStringList();
    if (uris.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(uris.constFirst());
    // A URI that is not a local file, or a file URL without a path, is refused.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

} // namespace tb
