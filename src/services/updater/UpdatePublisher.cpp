/*
 * Packs, checks, signs and publishes a release for the updater, and keeps the Ed25519 secret key
 * that signs it. publish validates the release fields and loads the existing feed, verified with
 * the public key derived from the secret key. It refuses a version that is not newer for its
 * architecture, then archives a release folder or checks a given archive's headers. It unpacks the
 * archive into a scratch WorkFolder to check Info.json and the program, then hashes and signs the
 * archive bytes and appends an item. Finally it signs the feed, reads it back with the
 * application's reader, and writes the archive and then the feed, each by renaming a finished
 * temporary file.
 */
#include "services/updater/UpdatePublisher.h"

#include "core/env/Base64.h"
#include "core/env/BuildInfo.h"
#include "core/env/OutsideFile.h"
#include "services/updater/ArchiveHandle.h"
#include "services/updater/InstallLocation.h"
#include "services/updater/UpdateArchive.h"
#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdateMessages.h"
#include "services/updater/UpdateVersion.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tb::updates::UpdatePublisher {

namespace fs = std::filesystem;

namespace {

// sodium_init returns 0 on first success and 1 when already initialised, so only a negative result
// is a failure and calling this before every libsodium use is harmless.
void ensureSodium() {
    if (sodium_init() < 0) {
        throw Error("libsodium cannot start.");
    }
}

// Turns an errno value into its system message, for the maintainer-facing Error texts.
std::string systemError(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// A key file holds one line of Base64; anything much longer is no key.
constexpr std::size_t maximumSecretKeyFileBytes = 256;

// Reads at most `limit` bytes and turns OutsideFile's error codes into sentences. file_too_large
// reports the limit; invalid_argument or is_a_directory means the path is not a regular file; any
// other code is shown with its own message.
std::string readWhole(const fs::path& file, std::uint64_t limit, const std::string& what) {
    std::error_code error;
    auto bytes = OutsideFile::read(file, static_cast<std::size_t>(limit), error);
    if (bytes) {
        return std::move(*bytes);
    }
    if (error == std::errc::file_too_large) {
        throw Error("The " + what + " " + file.string() + " is larger than " + std::to_string(limit) +
                    " bytes.");
    }
    if (error == std::errc::invalid_argument || error == std::errc::is_a_directory) {
        throw Error("The " + what + " " + file.string() + " is not a regular file.");
    }
    throw Error("The " + what + " " + file.string() + " cannot be read: " + error.message() + ".");
}

// Writes `bytes` to a fresh hidden file beside `target`, then renames it
// over: a reader sees the old file or the new one, never half of one.
void replaceFile(const fs::path& target, std::string_view bytes) {
    // The temporary name is hidden and sits in the target's own folder, so the rename below stays
    // within one filesystem. For example, /site/releases/stable/appcast-1.xml is written first as
    // /site/releases/stable/.appcast-1.xml-XXXXXX.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
    // mkostemp replaces the XXXXXX in `pattern` in place, which is why `pattern` later names the
    // real temporary file for rename and unlink.
    const int file = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0) {
        throw Error("The file " + target.string() + " cannot be written: " + systemError(errno) + ".");
    }
    // mkostemp creates the file with mode 0600; the published file is set to 0644 so that other
    // users, such as a web server, can read it.
    bool written = ::fchmod(file, 0644) == 0;
    // Loops because write may store fewer bytes than asked. EINTR retries the same chunk, while
    // any other error or a zero count stops with `written` false.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(file, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    // fsync runs before the rename so the renamed file already has its bytes on disk; EIO stands
    // in when errno holds no code.
    const int code = written && ::fsync(file) == 0 ? 0 : (errno ? errno : EIO);
    ::close(file);
    // A failed write or a failed rename both remove the temporary file; `why` takes the write's
    // code first and otherwise the rename's errno.
    if (code != 0 || ::rename(pattern.c_str(), target.c_str()) != 0) {
        const int why = code ? code : errno;
        ::unlink(pattern.c_str());
        throw Error("The file " + target.string() + " cannot be written: " + systemError(why) + ".");
    }
}

// A folder for the work of one publication, removed with everything in it.
class WorkFolder {
public:
    // mkdtemp creates a fresh, uniquely named folder under the system temporary folder, so two
    // publications never share scratch files.
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "tallybrook-publish-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw Error("No work folder can be made: " + systemError(errno) + ".");
        }
        path_ = pattern;
    }
    // Removal errors are ignored because this runs while unwinding from a thrown Error as well as
    // on success.
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted so that only one destructor ever removes the folder.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Lets unique_ptr free a libarchive entry, so an entry is released even when a check throws.
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

using ArchiveHandle::why;

std::string refusedEntry(const UpdateArchive::Error& error) {
    return std::string("The release cannot be published: ") + error.what() + ".";
}

// Collects every path under `folder` relative to it and sorts them. The archive order is therefore
// fixed, and a folder such as "bin" comes before "bin/tallybrook". The first iteration error stops
// the loop and is reported.
std::vector<fs::path> sortedTree(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        entries.push_back(it->path().lexically_relative(folder));
    }
    if (error) {
        throw Error("The release folder " + folder.string() + " cannot be read: " + error.message() + ".");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Data is written only for non-empty content; folders, links, special files and empty files get a
// header alone.
void writeEntry(archive* writer, archive_entry* entry, std::string_view content, const std::string& name) {
    if (archive_write_header(writer, entry) != ARCHIVE_OK ||
        (!content.empty() && archive_write_data(writer, content.data(), content.size()) < 0)) {
        throw Error("The archive entry " + name + " cannot be written: " + why(writer) + ".");
    }
}

// A gzip-compressed tar of the release folder, each entry checked by the
// installer's rules before it is written; an Info.json naming `version` is
// added when the folder has none.
void archiveFolder(const fs::path& folder, const std::string& version, const fs::path& output) {
    // The output is gzip-compressed tar in the restricted pax format, opened straight onto the
    // output file.
    const ArchiveHandle::Writer writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), output.c_str()) != ARCHIVE_OK) {
        throw Error("The archive cannot be written: " + why(writer.get()) + ".");
    }
    bool hasInfo = false;
    for (const auto& relative : sortedTree(folder)) {
        const fs::path path = folder / relative;
        const std::string name = relative.string();
        struct stat status {};
        // lstat rather than stat, so a symbolic link is archived as a link and not as the file it
        // points to.
        if (::lstat(path.c_str(), &status) != 0) {
            throw Error("The release file " + path.string() + " cannot be read: " + systemError(errno) + ".");
        }
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), name.c_str());
        // Masking with 0755 drops setuid, setgid, sticky and group or other write bits. For
        // example, 0775 becomes 0755, 04755 becomes 0755 and 0600 stays 0600.
        archive_entry_set_perm(entry.get(), status.st_mode & 0755);
        archive_entry_set_mtime(entry.get(), status.st_mtime, 0);
        std::string content;
        std::string target;
        if (S_ISREG(status.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
        } else if (S_ISDIR(status.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISLNK(status.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            std::error_code error;
            target = fs::read_symlink(path, error).string();
            archive_entry_set_symlink(entry.get(), target.c_str());
        } else {
            // Special files get their real type, so the installer's rules below judge them as they
            // are.
            archive_entry_set_filetype(entry.get(), S_ISFIFO(status.st_mode)   ? AE_IFIFO
                                                    : S_ISSOCK(status.st_mode) ? AE_IFSOCK
                                                    : S_ISBLK(status.st_mode)  ? AE_IFBLK
                                                                               : AE_IFCHR);
        }
        // The entry is judged before any file content is read, so a refused name or type stops the
        // publication without reading its data.
        try {
            UpdateArchive::acceptedComponents(entry.get());
        } catch (const UpdateArchive::Error& error) {
            throw Error(refusedEntry(error));
        }
        if (S_ISREG(status.st_mode)) {
            // A regular file's whole content is read, up to the archive size limit, and its size
            // is set before the header is written.
            content = readWhole(path, UpdateFeed::maximumArchiveBytes, "release file");
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        }
        // Only a top-level Info.json counts, since `name` is relative to the release folder.
        hasInfo = hasInfo || name == "Info.json";
        writeEntry(writer.get(), entry.get(), content, name);
    }
    if (!hasInfo) {
        // The generated Info.json carries the bundle identifier and the given version, which
        // checkAsInstalled then reads back.
        const nlohmann::json info = {{BuildInfo::bundleIdentifierKey, BuildInfo::bundleIdentifier},
                                     {BuildInfo::shortVersionKey, version}};
        const std::string content = info.dump(2) + "\n";
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), "Info.json");
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        writeEntry(writer.get(), entry.get(), content, "Info.json");
    }
    // Closing writes the end of the gzip stream; an error here leaves an incomplete archive and is
    // reported.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw Error("The archive cannot be written: " + why(writer.get()) + ".");
    }
}

// Reads every header of a given archive with the installer's rules, so that
// a refused entry is named before anything is written.
void checkArchiveEntries(const fs::path& file) {
    // Only headers are read; archive_read_next_header skips any unread data of the previous entry,
    // so each entry is judged without extracting it.
    bool opened = false;
    const auto reader = ArchiveHandle::openTar(file, opened);
    if (!opened) {
        throw Error("The archive " + file.string() + " cannot be read: " + why(reader.get()) + ".");
    }
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return;
        }
        if (status != ARCHIVE_OK) {
            throw Error("The archive " + file.string() + " is damaged: " + why(reader.get()) + ".");
        }
        try {
            UpdateArchive::acceptedComponents(entry);
        } catch (const UpdateArchive::Error& error) {
            throw Error(refusedEntry(error));
        }
    }
}

// Unpacks the archive as the installer will, and checks what the installer
// checks after unpacking: the version in Info.json and the program.
void checkAsInstalled(const fs::path& archiveFile, const std::string& version, const fs::path& work) {
    // Unpacking goes into the work folder, which is removed with everything in it when publish
    // returns or throws.
    const fs::path unpacked = work / "unpacked";
    fs::create_directory(unpacked);
    try {
        // No progress is shown, so the progress callback does nothing.
        UpdateArchive::extract(archiveFile, unpacked, {}, [](double) {});
    } catch (const UpdateArchive::Error& error) {
        throw Error(refusedEntry(error));
    }
    const auto info = BuildInfo::readInfoFile(unpacked / "Info.json");
    // `named` stays empty when Info.json is missing, unreadable or has no version text.
    const auto named = info ? BuildInfo::text(*info, BuildInfo::shortVersionKey) : std::nullopt;
    if (!named) {
        throw Error("The release cannot be published: it holds no readable Info.json with a version.");
    }
    if (*named != version) {
        // Only the first 40 characters of the version found are shown, so a long value cannot
        // swamp the message.
        throw Error("The release's Info.json names version " + named->substr(0, 40) + ", not " + version +
                    ".");
    }
    const fs::path program = InstallLocation::programIn(unpacked);
    struct stat status {};
    // lstat, so a link at the program path is refused. The program must be a regular file that its
    // owner may execute.
    if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & S_IXUSR) == 0) {
        throw Error("The release cannot be published: it holds no program at bin/tallybrook.");
    }
}

// The channel becomes a folder name and a path segment of the addresses. It may hold 1 to 64
// characters of a–z, 0–9, '.', '-' and '_', and must not start with '.' or '-'. For example,
// "stable" passes, while "Stable", ".git" and "a/b" are refused.
bool isChannelName(const std::string& channel) {
    return !channel.empty() && channel.size() <= 64 && channel.front() != '.' && channel.front() != '-' &&
           std::all_of(channel.begin(), channel.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
           });
}

// Parsed strictly. The address is refused when UpdateFeed::isAllowedURL rejects it or when it
// carries a query or a fragment. The text is returned unchanged.
std::string checkedAddress(const std::string& text, const char* what) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!UpdateFeed::isAllowedURL(url) || url.hasQuery() || url.hasFragment()) {
        throw Error(std::string("The ") + what + " \"" + text +
                    "\" is not an https address (or an http address of this computer).");
    }
    return text;
}

// The feed as JSON, to append to, together with the items as the application reads them, for the
// version check.
struct Feed {
    nlohmann::json document;
    std::vector<UpdateItem> items;
};

// The feed to extend, when the file exists: checked with the key that will
// sign it again, and read by the application's own reader.
Feed existingFeed(const fs::path& feed, const SecretKey& secretKey) {
    // A missing feed starts as a document with an empty items array. symlink_status is used so
    // that a link at the feed path counts as present and is then refused as not a regular file.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(feed, error))) {
        return {{{"items", nlohmann::json::array()}}, {}};
    }
    if (!fs::is_regular_file(fs::symlink_status(feed, error))) {
        throw Error("The feed " + feed.string() + " is not a regular file.");
    }
    const std::string bytes = readWhole(feed, static_cast<std::uint64_t>(UpdateFeed::maximumBytes), "feed");
    // The feed is read with the public key derived from `secretKey`, so a feed signed with another
    // key fails here. That case gets a hint, recognised by comparing with the English text of
    // feedSignatureInvalid.
    const auto reading = UpdateFeed::read(bytes, publicKeyOf(secretKey));
    if (reading.error) {
        throw Error("The feed " + feed.string() + " cannot be extended: " + reading.error->english +
                    (reading.error->english == UpdateMessages::feedSignatureInvalid().english
                         ? " (Is it signed with another key?)"
                         : ""));
    }
    // A feed with any item the reader skips is refused, so every item kept in the document is one
    // the version check in publish can see.
    if (!reading.skippedItems.empty()) {
        throw Error("The feed " + feed.string() +
                    " cannot be extended: the application leaves out its item " +
                    reading.skippedItems.front() + ".");
    }
    // The signed document part is parsed as JSON, so the new item is appended to the existing
    // items as they stand.
    const auto document = UpdateFeed::split(bytes)->document;
    return {nlohmann::json::parse(document.begin(), document.end()), reading.items};
}

} // namespace

// Creates a random Ed25519 pair; the public half goes into the build and the secret half into a
// key file.
KeyPair generateKeyPair() {
    ensureSodium();
    KeyPair pair;
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

// A libsodium Ed25519 secret key holds its public key in its last 32 bytes; this copies those
// bytes out.
UpdatePublicKey publicKeyOf(const SecretKey& secretKey) {
    ensureSodium();
    UpdatePublicKey key{};
    crypto_sign_ed25519_sk_to_pk(key.data(), secretKey.data());
    return key;
}

std::string publicKeyBase64(const UpdatePublicKey& key) {
    return Base64::encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

void writeSecretKey(const fs::path& file, const SecretKey& secretKey) {
    // O_EXCL refuses an existing file, and O_NOFOLLOW refuses a link as the last path part. The
    // requested 0600 is narrowed by the umask, which is why fchmod below sets it again.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        const int code = errno;
        throw Error(code == EEXIST
                        ? "The key file " + file.string() + " exists already; a key is never overwritten."
                        : "The key file " + file.string() + " cannot be made: " + systemError(code) + ".");
    }
    const std::string line =
        Base64::encode(std::string_view(reinterpret_cast<const char*>(secretKey.data()), secretKey.size())) +
        "\n";
    // The line is written in one call; a short write counts as a failure.
    const bool written = ::fchmod(descriptor, 0600) == 0 &&
                         ::write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                         ::fsync(descriptor) == 0;
    // errno is saved before close, which could change it.
    const int code = errno;
    ::close(descriptor);
    // The incomplete file is removed, so no half key is left behind and a retry does not fail with
    // EEXIST.
    if (!written) {
        ::unlink(file.c_str());
        throw Error("The key file " + file.string() + " cannot be written: " + systemError(code) + ".");
    }
}

SecretKey readSecretKey(const fs::path& file) {
    // Looked at before it is opened, and opened without waiting: a FIFO or a
    // device given as the key is refused at once.
    std::error_code error;
    // Links::refuse rejects a link; OutsideFile reports this case as
    // too_many_symbolic_link_levels, which is mapped below to "not a regular file". A file over
    // 256 bytes comes back as file_too_large.
    const auto opened = OutsideFile::open(file, maximumSecretKeyFileBytes, error, OutsideFile::Links::refuse);
    if (!opened) {
        if (error == std::errc::invalid_argument || error == std::errc::is_a_directory ||
            error == std::errc::too_many_symbolic_link_levels) {
            throw Error("The secret key " + file.string() + " is not a regular file.");
        }
        if (error == std::errc::file_too_large) {
            throw Error("The file " + file.string() + " is not a secret key of this tool.");
        }
        throw Error("The secret key " + file.string() + " cannot be opened: " + error.message() + ".");
    }
    const mode_t mode = opened->status().st_mode;
    // Any group or other permission bit refuses the key. For example, 0640 gives 040 and is
    // refused, while 0600 and 0400 pass.
    if ((mode & 077) != 0) {
        char shown[8];
        // Shows the permission bits as four octal digits, such as "0644"; eight bytes hold them
        // and the terminating null.
        std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode & 07777));
        throw Error("The secret key " + file.string() + " is open to other users (mode " + shown +
                    "); make it private with chmod 600.");
    }
    // The rest is read from the descriptor already checked, so the mode that was judged belongs to
    // the file that is read.
    std::optional<std::string> read = OutsideFile::readRest(*opened, maximumSecretKeyFileBytes, error);
    if (!read) {
        throw Error(error == std::errc::file_too_large
                        ? "The file " + file.string() + " is not a secret key of this tool."
                        : "The secret key " + file.string() + " cannot be read: " + error.message() + ".");
    }
    std::string text = std::move(*read);
    // Trailing line ends, including the CR of CRLF, are dropped before decoding.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const auto bytes = Base64::decode(text);
    // Only Base64 that decodes to exactly crypto_sign_SECRETKEYBYTES (64) bytes is accepted as a
    // key.
    if (!bytes || bytes->size() != crypto_sign_SECRETKEYBYTES) {
        throw Error("The file " + file.string() + " is not a secret key of this tool.");
    }
    SecretKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // The Base64 copy of the key is wiped before it is freed.
    sodium_memzero(text.data(), text.size());
    return key;
}

// Ed25519 detached signatures are 64 bytes, so the Base64 result is 88 characters.
std::string sign(std::string_view message, const SecretKey& secretKey) {
    ensureSodium();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secretKey.data());
    return Base64::encode(std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
}

// UpdateFeed::compose decides which bytes are signed and passes them to `sign`, so signing and
// reading agree on the body.
std::string signedFeed(const nlohmann::json& document, const SecretKey& secretKey) {
    return UpdateFeed::compose(document,
                               [&secretKey](std::string_view body) { return sign(body, secretKey); });
}

Published publish(const Release& release, const SecretKey& secretKey) {
    if (!UpdateVersion::parse(release.version)) {
        throw Error("The version \"" + release.version +
                    "\" is not one to eight dot-separated numbers (such as 0.4.0).");
    }
    if (!isChannelName(release.channel)) {
        throw Error("The channel \"" + release.channel +
                    "\" is not a plain name of lower-case letters, digits, '.', '-' and '_'.");
    }
    if (release.architecture.empty()) {
        throw Error("The release names no architecture.");
    }
    // The notes address is only checked; it is stored as given.
    checkedAddress(release.notesURL, "release notes address");
    std::string siteURL = checkedAddress(release.siteURL, "site address");
    while (!siteURL.empty() && siteURL.back() == '/') {
        siteURL.pop_back();
    }

    Published published;
    const fs::path channelFolder = release.site / "releases" / release.channel;
    // For example, version 0.4.0 on x86_64 gives Tallybrook-0.4.0-x86_64.tar.gz.
    const std::string archiveName = "Tallybrook-" + release.version + "-" + release.architecture + ".tar.gz";
    published.archive = channelFolder / archiveName;
    published.feed = channelFolder / feedFileName;
    published.archiveURL = siteURL + "/releases/" + release.channel + "/" + archiveName;
    published.feedURL = siteURL + "/releases/" + release.channel + "/" + feedFileName;

    auto [document, items] = existingFeed(published.feed, secretKey);
    // The new version must be newer than every item of the same architecture. For example, with
    // 0.4.0 for x86_64 in the feed, 0.4.0 is refused and 0.4.1 passes, while arm64 items play no
    // part.
    for (const auto& item : items) {
        if (item.architecture == release.architecture &&
            !UpdateVersion::isNewer(release.version, item.version)) {
            throw Error("The version " + release.version + " is not above the feed's newest for " +
                        release.architecture + ", " + item.version + ".");
        }
    }
    std::error_code error;
    // An existing archive, or a link in its place, is never replaced.
    if (fs::exists(fs::symlink_status(published.archive, error))) {
        throw Error("The archive " + published.archive.string() + " exists already.");
    }

    const WorkFolder work;
    fs::path archiveFile = work.path() / archiveName;
    // A folder is packed into the work folder. A regular file has its headers checked and is then
    // used in place.
    if (fs::is_directory(release.source, error)) {
        archiveFolder(release.source, release.version, archiveFile);
    } else if (fs::is_regular_file(release.source, error)) {
        checkArchiveEntries(release.source);
        archiveFile = release.source;
    } else {
        throw Error("The release " + release.source.string() + " is neither a folder nor an archive.");
    }
    // Both paths end in the same unpacking check, so a given archive is held to the same rules as
    // one built here.
    checkAsInstalled(archiveFile, release.version, work.path());

    // The bytes read here are the ones hashed, signed and written, so the feed describes exactly
    // the published file.
    const std::string archiveBytes = readWhole(archiveFile, UpdateFeed::maximumArchiveBytes, "archive");
    if (archiveBytes.empty()) {
        throw Error("The archive is empty.");
    }
    Sha256 hash;
    hash.add(archiveBytes.data(), archiveBytes.size());
    // The item announces the archive's address, length, SHA-256 and signature; it is not marked
    // critical, and its display version is the version itself.
    nlohmann::json item = {{"version", release.version},
                           {"displayVersion", release.version},
                           {"critical", false},
                           {"architecture", release.architecture},
                           {"notesURL", release.notesURL},
                           {"enclosure",
                            {{"url", published.archiveURL},
                             {"length", static_cast<std::uint64_t>(archiveBytes.size())},
                             {"sha256", hash.finishHex()},
                             {"signature", sign(archiveBytes, secretKey)}}}};
    document["items"].push_back(std::move(item));
    const std::string feed = signedFeed(document, secretKey);
    // A larger feed could not be read back in by existingFeed on the next publication, since that
    // read is capped at the same limit.
    if (static_cast<std::int64_t>(feed.size()) > UpdateFeed::maximumBytes) {
        throw Error("The feed would grow beyond 1 MiB; start a new feed file.");
    }
    // What the application will read back: every item, the new one included.
    const auto reading = UpdateFeed::read(feed, publicKeyOf(secretKey));
    // The item counts must match, so an item the reader silently drops also stops the publication.
    if (reading.error || !reading.skippedItems.empty() || reading.items.size() != document["items"].size()) {
        throw Error("The feed entry would not read back: " +
                    (reading.error                  ? reading.error->english
                     : reading.skippedItems.empty() ? std::string("an item is missing")
                                                    : reading.skippedItems.front()) +
                    ".");
    }

    fs::create_directories(channelFolder, error);
    if (error) {
        throw Error("The folder " + channelFolder.string() + " cannot be made: " + error.message() + ".");
    }
    // The archive is written before the feed, so the feed never names an archive that is not yet
    // there. If the feed cannot be written, the new archive is removed again.
    replaceFile(published.archive, archiveBytes);
    try {
        replaceFile(published.feed, feed);
    } catch (const Error&) {
        fs::remove(published.archive, error);
        throw;
    }
    return published;
}

} // namespace tb::updates::UpdatePublisher
