/*
 * Reads and writes the signed update feed. read checks the size, then split separates the document
 * from its last line and UpdateSignature::verify checks it. Only then is the JSON parsed and each
 * entry passed to readItem, which returns a complete UpdateItem or the reason it was dropped.
 * compose writes the layout split expects, and newestUpdate picks among the accepted items.
 */
#include "services/updater/UpdateFeed.h"

#include "core/env/Base64.h"
#include "services/platform/LoopbackOrHttps.h"
#include "services/updater/UpdateMessages.h"
#include "services/updater/UpdateVersion.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

namespace tb::updates::UpdateFeed {

namespace {

bool isLowerHex(const std::string& text, std::size_t length) {
    // Upper-case digits are refused, so a checksum has one accepted spelling.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

const nlohmann::json* field(const nlohmann::json& object, const char* name, nlohmann::json::value_t type) {
    const auto found = object.find(name);
    // Null both when the member is absent and when it has another JSON type.
    if (found == object.end() || found->type() != type) {
        return nullptr;
    }
    return &*found;
}

std::optional<std::string> text(const nlohmann::json& object, const char* name) {
    if (const auto* value = field(object, name, nlohmann::json::value_t::string)) {
        return value->get<std::string>();
    }
    return std::nullopt;
}

// The item, or why it is left out.
std::variant<UpdateItem, std::string> readItem(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::string("not an object");
    }
    UpdateItem item;
    const auto version = text(entry, "version");
    if (!version || !UpdateVersion::parse(*version)) {
        return std::string("no valid \"version\"");
    }
    item.version = *version;
    // A displayVersion of another type also falls back to the version.
    item.displayVersion = text(entry, "displayVersion").value_or(item.version);
    const auto architecture = text(entry, "architecture");
    if (!architecture || architecture->empty()) {
        return item.version + ": no \"architecture\"";
    }
    item.architecture = *architecture;
    // An optional field drops the item only when it is present with the wrong type; an absent one
    // leaves the default.
    if (entry.contains("critical")) {
        const auto* critical = field(entry, "critical", nlohmann::json::value_t::boolean);
        if (!critical) {
            return item.version + ": \"critical\" is not a Bool";
        }
        item.isCritical = critical->get<bool>();
    }
    if (entry.contains("notes")) {
        const auto notes = text(entry, "notes");
        if (!notes) {
            return item.version + ": \"notes\" is not a text";
        }
        item.descriptionText = *notes;
    }
    if (entry.contains("notesURL")) {
        const auto notesURL = text(entry, "notesURL");
        if (!notesURL || !isAllowedURL(QUrl(QString::fromStdString(*notesURL), QUrl::StrictMode))) {
            return item.version + ": \"notesURL\" is not an https address";
        }
        item.releaseNotesURL = *notesURL;
    }
    const auto enclosureEntry = entry.find("enclosure");
    if (enclosureEntry == entry.end() || !enclosureEntry->is_object()) {
        return item.version + ": no \"enclosure\"";
    }
    const nlohmann::json& enclosure = *enclosureEntry;
    const auto url = text(enclosure, "url");
    if (!url || !isAllowedURL(QUrl(QString::fromStdString(*url), QUrl::StrictMode))) {
        return item.version + ": the enclosure \"url\" is not an https address";
    }
    item.enclosureURL = *url;
    const auto length = enclosure.find("length");
    // is_number_unsigned rejects negative and fractional lengths. Zero and anything above
    // maximumArchiveBytes are refused too, so a length of 0 or of 2 GiB drops the item.
    if (length == enclosure.end() || !length->is_number_unsigned() || length->get<std::uint64_t>() == 0 ||
        length->get<std::uint64_t>() > maximumArchiveBytes) {
        return item.version + ": the enclosure \"length\" is missing or out of range";
    }
    item.enclosureLength = length->get<std::uint64_t>();
    const auto sha256 = text(enclosure, "sha256");
    if (!sha256 || !isLowerHex(*sha256, 64)) {
        return item.version + ": the enclosure \"sha256\" is not 64 lower-case hex digits";
    }
    item.enclosureSHA256 = *sha256;
    const auto signature = text(enclosure, "signature");
    const auto signatureBytes = signature ? Base64::decode(*signature) : std::nullopt;
    // The signature is stored as its base64 text, but it must decode to exactly crypto_sign_BYTES
    // bytes. Text that does not decode counts as a bad signature.
    if (!signatureBytes || signatureBytes->size() != crypto_sign_BYTES) {
        return item.version + ": the enclosure \"signature\" is not a base64 Ed25519 signature";
    }
    item.enclosureSignature = *signature;
    return item;
}

} // namespace

std::optional<Parts> split(std::string_view bytes) {
    // The signature line is the last line; a final line break is allowed.
    std::string_view content = bytes;
    // Only one trailing '\n' is dropped, and the last remaining break then ends the document,
    // which keeps it. "{…}\nSIG\n" gives document "{…}\n" and signature "SIG". "{}\n" has no break
    // left and gives nothing.
    if (!content.empty() && content.back() == '\n') {
        content.remove_suffix(1);
    }
    const std::size_t lineBreak = content.rfind('\n');
    if (lineBreak == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view signature = content.substr(lineBreak + 1);
    // A CRLF ending loses its carriage return as well.
    if (!signature.empty() && signature.back() == '\r') {
        signature.remove_suffix(1);
    }
    return Parts{content.substr(0, lineBreak + 1), signature};
}

std::string compose(const nlohmann::json& document,
                    const std::function<std::string(std::string_view)>& sign) {
    // The body ends with its line break, so split on the result returns exactly the bytes that
    // were signed.
    const std::string body = document.dump(2) + "\n";
    return body + sign(body) + "\n";
}

Reading read(std::string_view bytes, const UpdatePublicKey& key) {
    Reading reading;
    // Size comes first, so verification never runs on more than maximumBytes.
    if (static_cast<std::int64_t>(bytes.size()) > maximumBytes) {
        reading.error = UpdateMessages::feedTooLarge();
        return reading;
    }
    const auto parts = split(bytes);
    if (!parts) {
        reading.error = UpdateMessages::feedNotSigned();
        return reading;
    }
    const std::string_view signed_ = parts->document;
    if (!UpdateSignature::verify(signed_, parts->signature, key)) {
        reading.error = UpdateMessages::feedSignatureInvalid();
        return reading;
    }
    // Only the verified bytes are parsed, with exceptions off. A parse failure gives a discarded
    // value and the same error as a non-object.
    const nlohmann::json document = nlohmann::json::parse(signed_.begin(), signed_.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        reading.error = UpdateMessages::feedNotObject();
        return reading;
    }
    const auto items = document.find("items");
    if (items == document.end() || !items->is_array()) {
        reading.error = UpdateMessages::feedWithoutItems();
        return reading;
    }
    // A bad entry never refuses the feed, and accepted items keep the feed's order.
    for (const auto& entry : *items) {
        auto item = readItem(entry);
        if (auto* valid = std::get_if<UpdateItem>(&item)) {
            reading.items.push_back(std::move(*valid));
        } else {
            reading.skippedItems.push_back(std::get<std::string>(item));
        }
    }
    return reading;
}

std::optional<UpdateItem> newestUpdate(const std::vector<UpdateItem>& items, std::string_view architecture,
                                       std::string_view runningVersion) {
    const UpdateItem* newest = nullptr;
    for (const auto& item : items) {
        // Items not above the running version are skipped. A later item replaces the current pick
        // only when isNewer holds, so among equal versions the first one wins.
        if (item.architecture != architecture || !UpdateVersion::isNewer(item.version, runningVersion)) {
            continue;
        }
        if (!newest || UpdateVersion::isNewer(item.version, newest->version)) {
            newest = &item;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    return *newest;
}

bool isAllowedURL(const QUrl& url) {
    return isHttpsOrLoopbackHttp(url);
}

// Chosen at compile time; a target not listed here gets "unknown".
std::string buildArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "armhf";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

} // namespace tb::updates::UpdateFeed
