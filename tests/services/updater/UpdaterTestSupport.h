/*
 * Shared fixtures for updater tests. They provide a fresh signing key that signs messages and
 * whole feeds through the publishing code, and a SHA-256 hex helper. They also build gzip tar
 * archives of any entry kind, including links, FIFOs, devices and files whose header states
 * another size. Small file helpers and a tree snapshot let tests compare folders. Two recording
 * fakes stand in for the user driver and the install host: each logs its callbacks and, by policy,
 * answers at once or keeps the reply so a test can answer later and drive the updater step by
 * step.
 */
#pragma once

#include "services/updater/UpdatePublisher.h"
#include "services/updater/Updater.h"
#include "services/updater/UpdateSignature.h"
#include "services/updater/UpdateUserDriver.h"

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tb::test {

// An Ed25519 key pair made for one test; it signs through the maintainers'
// publishing code, as a release is signed.
struct SigningKey {
    updates::UpdatePublicKey publicKey{};
    updates::UpdatePublisher::SecretKey secretKey{};

    // Each instance calls generateKeyPair once and copies both halves out, so two SigningKey
    // objects hold different pairs.
    SigningKey() {
        const auto pair = updates::UpdatePublisher::generateKeyPair();
        publicKey = pair.publicKey;
        secretKey = pair.secretKey;
    }

    std::string sign(std::string_view message) const {
        return updates::UpdatePublisher::sign(message, secretKey);
    }

    // The feed's bytes: the document, then the signature line.
    std::string signFeed(const nlohmann::json& document) const {
        return updates::UpdatePublisher::signedFeed(document, secretKey);
    }
};

// Adds all bytes in one call and returns finishHex's hex text.
inline std::string sha256Hex(std::string_view bytes) {
    updates::Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return hash.finishHex();
}

// One entry of a tar archive made in a test.
struct TarEntry {
    // A hardlink is written with a regular-file type plus a link target. A device is a character
    // device with fixed major and minor numbers.
    enum Kind { file, folder, symlink, hardlink, fifo, device };
    std::string name{};
    Kind kind = file;
    std::string content{}; // a file's bytes
    std::string target{};  // a link's target
    // Permission bits only, applied with archive_entry_set_perm. The kind sets the type bits.
    unsigned mode = 0644;
    // A file whose header announces this size (0: the content's).
    std::int64_t declaredSize = 0;
};

// A gzip-compressed tar archive of `entries`, in memory.
inline std::string makeTarGz(const std::vector<TarEntry>& entries) {
    // Output is collected in bytes through the write callback: pax_restricted headers, then a gzip
    // filter.
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // The callback appends each block to the string passed as context and reports every byte as
    // written. No open or close callbacks are given.
    archive_write_open(
        writer, &bytes, nullptr,
        [](archive*, void* context, const void* data, size_t length) -> la_ssize_t {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& spec : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, spec.name.c_str());
        archive_entry_set_perm(entry, spec.mode);
        switch (spec.kind) {
        case TarEntry::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The header carries declaredSize when it is non-zero, while the data written below is
            // always the content. For example, declaredSize 100 with content "abc" gives a header
            // of 100 followed by 3 data bytes.
            archive_entry_set_size(entry, spec.declaredSize ? spec.declaredSize
                                                            : static_cast<la_int64_t>(spec.content.size()));
            break;
        case TarEntry::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, spec.target.c_str());
            break;
        case TarEntry::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, spec.target.c_str());
            break;
        case TarEntry::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        case TarEntry::device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdevmajor(entry, 1);
            archive_entry_set_rdevminor(entry, 3);
            break;
        }
        archive_write_header(writer, entry);
        // Folders, links, FIFOs and devices carry no data, and an empty file writes none.
        if (spec.kind == TarEntry::file && !spec.content.empty()) {
            archive_write_data(writer, spec.content.data(), spec.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the gzip trailer into bytes, and the string is returned only after the
    // writer is freed.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// Makes any missing parent folders, overwrites the file, then sets mode with chmod, so the umask
// does not decide the final bits.
inline void writeFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0644) {
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // chmod runs.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(file.c_str(), mode);
}

// The whole file as bytes. A file that cannot be opened gives an empty string.
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Every entry below `root`: its kind, mode and bytes (a link: its target).
inline std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Keys are paths relative to root, so equal trees in different places compare equal.
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        const std::string name = it->path().lexically_relative(root).string();
        if (S_ISLNK(status.st_mode)) {
            tree[name] = "link " + fs::read_symlink(it->path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            // The mode is masked to permission and special bits and printed in decimal: 0755
            // becomes "folder 493", and a 0644 file holding "hi" becomes "file 420 hi".
            tree[name] = "folder " + std::to_string(status.st_mode & 07777);
        } else if (S_ISREG(status.st_mode)) {
            tree[name] = "file " + std::to_string(status.st_mode & 07777) + " " + readFile(it->path());
        } else {
            // FIFOs, devices and the like keep their full st_mode, type bits included, so
            // different kinds give different text.
            tree[name] = "other " + std::to_string(status.st_mode);
        }
    }
    return tree;
}

// Records every callback by its number and keeps the latest answers; answers
// by its policy.
class RecordingDriver final : public updates::UpdateUserDriver {
public:
    // Callback numbers in order of arrival: 1 permission, 2 user check, 3 found, 4 notes, 5 notes
    // failed, 6 not found, 7 error, 8 download started, 9 content length, 10 data, 11 extraction
    // started, 12 extraction progress, 13 ready, 14 installing, 15 installed, 16 dismissed, 17
    // focus.
    std::vector<int> calls;
    // Filled in step with chineseErrors by callbacks 6 and 7, so index i in both lists names the
    // same error.
    std::vector<std::string> errors;
    std::vector<std::string> chineseErrors;
    std::vector<std::string> notes;
    std::vector<std::string> notesFailures;
    std::optional<updates::UpdateItem> found;
    std::optional<updates::UpdateStage> foundStage;
    // Overwritten by each callback 9, while receivedBytes sums the lengths of every callback 10.
    std::uint64_t expectedLength = 0;
    std::uint64_t receivedBytes = 0;
    std::vector<double> extraction;
    // The latest reply handles are kept even when answered at once, so a test whose policy holds
    // the answer can call them later.
    updates::UpdateChoiceReply foundReply, readyReply;
    updates::UpdateAcknowledgement acknowledgement;
    updates::UpdateCancellation cancellation;
    updates::UpdatePermissionReply permissionReply;

    // What the driver answers at once; nothing: it keeps the answer.
    std::optional<updates::UpdateChoice> onFound = updates::UpdateChoice::install;
    std::optional<updates::UpdateChoice> onReady = updates::UpdateChoice::install;
    bool acknowledgeAtOnce = true;
    bool grantPermission = true;

    // How many times callback number callback was recorded. Data and progress runs count once
    // each, as explained below.
    int count(int callback) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), callback));
    }
    bool saw(int callback) const { return count(callback) > 0; }

    void showUpdatePermissionRequest(updates::UpdatePermissionReply reply) override {
        record(1);
        permissionReply = reply;
        if (grantPermission) {
            reply({true, false});
        }
    }
    void showUserInitiatedUpdateCheck(updates::UpdateCancellation cancel) override {
        record(2);
        cancellation = cancel;
    }
    void showUpdateFound(const updates::UpdateItem& item, const updates::UpdateStage& stage,
                         updates::UpdateChoiceReply reply) override {
        record(3);
        found = item;
        foundStage = stage;
        foundReply = reply;
        if (onFound) {
            reply(*onFound);
        }
    }
    void showUpdateReleaseNotes(const std::string& data) override {
        record(4);
        notes.push_back(data);
    }
    void showUpdateReleaseNotesFailedToDownload(const updates::UpdateError& error) override {
        record(5);
        notesFailures.push_back(error.localizedDescription);
    }
    void showUpdateNotFound(const updates::UpdateError& error, updates::UpdateAcknowledgement ack) override {
        record(6);
        errors.push_back(error.localizedDescription);
        chineseErrors.push_back(error.chineseDescription);
        answer(ack);
    }
    void showUpdaterError(const updates::UpdateError& error, updates::UpdateAcknowledgement ack) override {
        record(7);
        errors.push_back(error.localizedDescription);
        chineseErrors.push_back(error.chineseDescription);
        answer(ack);
    }
    void showDownloadInitiated(updates::UpdateCancellation cancel) override {
        record(8);
        cancellation = cancel;
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override {
        // The length is stored before record, so an observer already sees the new value. The same
        // order holds for receivedBytes below.
        expectedLength = length;
        record(9);
    }
    void showDownloadDidReceiveData(std::uint64_t length) override {
        receivedBytes += length;
        // A run of data chunks records 10 only once: many chunks after callback 9 leave calls
        // ending 9, 10. A new 10 is recorded only after some other callback.
        if (calls.empty() || calls.back() != 10) {
            record(10);
        }
    }
    void showDownloadDidStartExtractingUpdate() override { record(11); }
    void showExtractionReceivedProgress(double progress) override {
        extraction.push_back(progress);
        if (calls.empty() || calls.back() != 12) {
            record(12);
        }
    }
    void showReadyToInstallAndRelaunch(updates::UpdateChoiceReply reply) override {
        record(13);
        readyReply = reply;
        if (onReady) {
            reply(*onReady);
        }
    }
    // The function argument is dropped and never called here.
    void showInstallingUpdate(bool, std::function<void()>) override { record(14); }
    void showUpdateInstalledAndRelaunched(bool, updates::UpdateAcknowledgement ack) override {
        record(15);
        answer(ack);
    }
    void dismissUpdateInstallation() override { record(16); }
    void showUpdateInFocus() override { record(17); }

    // Runs after each callback is recorded, before the driver answers.
    std::function<void(int)> observer;

private:
    // Each callback records before it answers, so the observer runs while the reply is still
    // unanswered.
    void record(int callback) {
        calls.push_back(callback);
        if (observer) {
            observer(callback);
        }
    }
    // The latest acknowledgement is stored even when it is answered at once.
    void answer(const updates::UpdateAcknowledgement& ack) {
        acknowledgement = ack;
        if (acknowledgeAtOnce) {
            ack();
        }
    }
};

// Records what the updater asks of the application; readies at once unless
// told to keep the answer.
class RecordingHost final : public updates::UpdateInstallHost {
public:
    int prepared = 0;
    int resumed = 0;
    int quit = 0;
    bool readyAtOnce = true;
    std::function<void()> beforeReady;
    std::function<void()> ready;

    // ready is stored on every call, so with readyAtOnce false a test calls host.ready() itself.
    // With it true, beforeReady runs just before the immediate ready call.
    void prepareForInstall(std::function<void()> readyCall) override {
        ++prepared;
        ready = readyCall;
        if (readyAtOnce) {
            if (beforeReady) {
                beforeReady();
            }
            readyCall();
        }
    }
    void resumeAfterFailedInstall() override { ++resumed; }
    void quitAfterInstall() override { ++quit; }
};

} // namespace tb::test
