/*
 * Runs the update cycle for a feed of signed archives. A check fetches and reads the feed, and an
 * offer shows the newest item it yields. A download streams that item's archive into a private
 * file while hashing it. A worker then checks the archive's signature and unpacks it beside the
 * installed versions, and an install moves it into place, repoints the current link and starts the
 * new copy. Each cycle is a session numbered by session_: every reply, timer and window callback
 * captures the number it began in and does nothing once session_ or stage_ has moved on, and the
 * shared alive_ flag stops them after destruction. A verified update closed without installing is
 * held in kept_ for installStagedUpdate or a later offer of the same version.
 */
#include "services/updater/FeedUpdater.h"
#include "services/platform/NetworkReason.h"

#include "core/analytics/UnicodeText.h"
#include "core/env/BuildInfo.h"
#include "core/env/OutsideFile.h"
#include "core/env/SettingsDomain.h"
#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"
#include "services/platform/BoundedReply.h"
#include "services/platform/WorkerPool.h"
#include "services/updater/UpdateFeed.h"
#include "services/updater/UpdateMessages.h"
#include "services/updater/UpdateVersion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <QNetworkReply>
#include <QProcess>
#include <QPromise>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace tb::updates {

namespace fs = std::filesystem;
namespace Messages = UpdateMessages;
using namespace std::chrono_literals;

namespace {

// Answers once; later calls do nothing.
template <class... Args>
std::function<void(Args...)> once(std::type_identity_t<std::function<void(Args...)>> answer) {
    // The flag lives on the heap, so every copy of the returned function shares it: once any copy
    // has answered, the others stay silent too.
    auto answered = std::make_shared<bool>(false);
    return [answered, answer = std::move(answer)](Args... args) {
        if (std::exchange(*answered, true)) {
            return;
        }
        answer(args...);
    };
}

std::string seconds(std::chrono::milliseconds duration) {
    char text[32];
    // %g gives the shortest plain form, so 30000 ms reads "30" and 1500 ms reads "1.5".
    std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(duration).count());
    return text;
}

UpdateText systemError(int code) {
    return Messages::systemReason(code);
}

std::string randomSuffix() {
    // thread_local gives each calling thread its own generator, seeded once from the system's
    // random device.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        // sizeof letters counts the closing NUL, so subtracting one keeps the index within the 36
        // letters and digits.
        suffix.push_back(letters[generator() % (sizeof letters - 1)]);
    }
    return suffix;
}

// Why the reply failed, in words that complete "could not be loaded: ". The
// network library's own words (with the host) go to the system log only.
UpdateText replyFailure(QNetworkReply& reply) {
    Log::updater().info("Transfer failed: " + reply.errorString().toStdString());
    return {NetworkReason::text(reply, Language::english), NetworkReason::text(reply, Language::simplifiedChinese)};
}

// Checks the archive's own signature over its bytes (mapped, never read
// whole into memory).
bool archiveSignatureIsValid(const fs::path& archive, const UpdateItem& item, const UpdatePublicKey& key) {
    std::error_code error;
    // Links are refused, so the bytes checked can only be those of the file itself.
    const auto file = OutsideFile::open(archive, item.enclosureLength, error, OutsideFile::Links::refuse);
    // An empty file, or one whose size differs from the feed's announced length, fails before any
    // mapping, which also rules out a zero-length mmap.
    if (!file || file->status().st_size <= 0 ||
        static_cast<std::uint64_t>(file->status().st_size) != item.enclosureLength) {
        return false;
    }
    const auto length = static_cast<std::size_t>(file->status().st_size);
    // A private read-only mapping lets the signature routine walk the whole archive without
    // copying it; the mapping is released before the result is returned.
    void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file->descriptor(), 0);
    if (bytes == MAP_FAILED) {
        return false;
    }
    const bool valid = UpdateSignature::verify(static_cast<const unsigned char*>(bytes), length,
                                               item.enclosureSignature, key);
    ::munmap(bytes, length);
    return valid;
}

// Points the link at `target` in one rename, so that readers see the old or
// the new link and never none.
std::optional<UpdateText> pointLink(const fs::path& link, const fs::path& target) {
    // The temporary link sits in the link's own folder, named after it with a dot and a random
    // suffix, so the rename below stays within one directory and replaces the old link in one
    // step.
    const fs::path fresh = link.parent_path() / ("." + link.filename().string() + "-" + randomSuffix());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) {
        return systemError(errno);
    }
    // On failure errno is saved before unlink can change it, and the temporary link is removed so
    // no stray entry stays.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const int code = errno;
        ::unlink(fresh.c_str());
        return systemError(code);
    }
    return std::nullopt;
}

} // namespace

// What the worker that verifies and unpacks the archive hands back.
struct FeedUpdater::Preparation {
    // Set from the GUI thread and read by the worker's progress callback, which then throws to
    // abandon the unpacking.
    std::atomic<bool> cancelled{false};
    // Written by the worker; the GUI thread reads error and staging after the future has finished.
    std::optional<UpdateText> error;
    fs::path staging;
};

FeedUpdater::FeedUpdater(FeedUpdaterConfiguration configuration, UpdateUserDriver& driver,
                         UpdateInstallHost& host, QObject* parent)
    : Updater(parent), configuration_(std::move(configuration)), driver_(driver), host_(host) {
    // Each redirect then waits for the handler installed in get() to approve or abort it.
    network_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

FeedUpdater::~FeedUpdater() {
    *alive_ = false;
    if (preparation_) {
        preparation_->cancelled = true;
    }
    if (preparationWatcher_) {
        // Disconnecting keeps the finished signal from reaching a half-destroyed updater; waiting
        // lets the worker, told to cancel above, end before the files are removed.
        preparationWatcher_->disconnect(this);
        preparationWatcher_->waitForFinished();
    }
    // removeSessionFiles leaves kept_ alone, so the kept staging folder is removed here
    // separately.
    removeSessionFiles();
    if (kept_) {
        std::error_code ignored;
        fs::remove_all(kept_->staging, ignored);
    }
}

ServiceClock& FeedUpdater::clock() const {
    return configuration_.clock ? *configuration_.clock : ServiceClock::system();
}

std::optional<std::string> FeedUpdater::start() {
    // Only the first call does anything.
    if (started_) {
        return std::nullopt;
    }
    started_ = true;
    // The test is whether the key is stored at all: a stored false also skips the question, and
    // scheduleNextCheck then schedules nothing.
    if (configuration_.settings->storedBool(automaticChecksKey)) {
        scheduleNextCheck();
        return std::nullopt;
    }
    // The first run asks whether checks may run on their own.
    driver_.showUpdatePermissionRequest(
        once<UpdatePermissionResponse>([this, alive = alive_](UpdatePermissionResponse response) {
            // The answer may come after destruction, so alive is tested before this is used.
            if (!*alive) {
                return;
            }
            setAutomaticallyChecksForUpdates(response.automaticUpdateChecks);
        }));
    return std::nullopt;
}

bool FeedUpdater::canCheckForUpdates() const {
    // Checking is refused only in the four stages where work is in flight.
    return stage_ != Stage::checking && stage_ != Stage::downloading && stage_ != Stage::extracting &&
           stage_ != Stage::installing;
}

std::optional<std::chrono::system_clock::time_point> FeedUpdater::lastUpdateCheckDate() const {
    const auto stored = configuration_.settings->object(lastCheckDateKey);
    // The date is stored as seconds since the epoch, so 86400.5 means one day and half a second
    // after it; a missing, non-numeric, infinite or NaN value reads as never checked.
    if (!stored || !stored->is_number() || !std::isfinite(stored->get<double>())) {
        return std::nullopt;
    }
    const auto since = std::chrono::duration<double>(stored->get<double>());
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

bool FeedUpdater::automaticallyChecksForUpdates() const {
    // A key never set counts as off.
    return configuration_.settings->storedBool(automaticChecksKey).value_or(false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    // Comparing the optional with a bool counts an absent key as a change, so the first answer to
    // the permission request notifies whatever it says.
    const bool changed = configuration_.settings->storedBool(automaticChecksKey) != enabled;
    // The key is written and the schedule redone even when nothing changed, so enabling arms the
    // timer and disabling drops it.
    configuration_.settings->set(automaticChecksKey, enabled);
    scheduleNextCheck();
    if (changed) {
        // Observers hear of it after the call, as of any change of the updater.
        QMetaObject::invokeMethod(this, &FeedUpdater::automaticallyChecksForUpdatesChanged,
                                  Qt::QueuedConnection);
    }
}

void FeedUpdater::setStage(Stage stage) {
    // The signal fires only when canCheckForUpdates flips: checking to idle emits it, offering to
    // reporting does not.
    const bool could = canCheckForUpdates();
    stage_ = stage;
    if (could != canCheckForUpdates()) {
        emit canCheckForUpdatesChanged();
    }
    noteStagedUpdate();
}

bool FeedUpdater::hasStagedUpdate() const {
    // A kept update counts in any stage; an unkept one only while the session sits in ready with
    // its folder.
    return kept_.has_value() || (stage_ == Stage::ready && !stagingPath_.empty());
}

void FeedUpdater::noteStagedUpdate() {
    const bool staged = hasStagedUpdate();
    // reportedStaged_ remembers the last state announced, so stagedUpdateChanged fires once per
    // real change.
    if (staged != reportedStaged_) {
        reportedStaged_ = staged;
        emit stagedUpdateChanged();
    }
}

void FeedUpdater::dropKept(const char* why) {
    // With nothing kept this does nothing, so callers need not test first.
    if (!kept_) {
        return;
    }
    Log::updater().info("Kept update " + kept_->item.version + " removed: " + why);
    std::error_code ignored;
    fs::remove_all(kept_->staging, ignored);
    kept_.reset();
    noteStagedUpdate();
}

bool FeedUpdater::resumeKept(std::uint64_t session) {
    std::error_code error;
    // Called only with kept_ set. symlink_status means a link put in the folder's place does not
    // count as the folder.
    if (!fs::is_directory(fs::symlink_status(kept_->staging, error))) {
        dropKept("its folder is gone");
        return false;
    }
    // The folder moves from kept_ back into the session; the caller must already have set item_ to
    // the kept item, because the lines below read it.
    stagingPath_ = std::move(kept_->staging);
    kept_.reset();
    setStage(Stage::ready);
    Log::updater().info("Update " + item_->version + " is ready to install again");
    // The second flag marks the update as already downloaded; the driver may answer at once, so
    // the ready window appears only if this session is still in ready.
    driver_.showUpdateFound(*item_, {userInitiated_, true}, choiceReply(session, Stage::ready));
    if (session_ == session && stage_ == Stage::ready) {
        driver_.showReadyToInstallAndRelaunch(choiceReply(session, Stage::ready));
    }
    return true;
}

bool FeedUpdater::installStagedUpdate() {
    // Only an idle updater holding a kept update can install it, and the session counts as
    // user-initiated.
    if (stage_ != Stage::idle || !kept_) {
        return false;
    }
    const std::uint64_t session = ++session_;
    userInitiated_ = true;
    item_ = kept_->item;
    // When the kept folder is gone, the item is cleared and false returned; the stage stays idle.
    if (!resumeKept(session)) {
        item_.reset();
        return false;
    }
    // showUpdateFound may already have ended or advanced the session; only an undisturbed one goes
    // on to install.
    if (session_ == session && stage_ == Stage::ready) {
        beginInstall();
    }
    return true;
}

void FeedUpdater::scheduleNextCheck() {
    // The earlier timer is dropped before anything else, so with checks off, or before start(),
    // none is left waiting.
    scheduledCheck_.reset();
    if (!started_ || !automaticallyChecksForUpdates()) {
        return;
    }
    const auto interval = std::chrono::duration_cast<ServiceClock::Duration>(configuration_.checkInterval);
    ServiceClock::Duration delay(0);
    // With a 24-hour interval: a last check 20 hours ago gives 4 hours, 30 hours ago gives 0, and
    // a date ten days ahead of the clock gives 24 hours. With no stored date the check runs at
    // once.
    if (const auto last = lastUpdateCheckDate()) {
        // A clock set back never postpones a check by more than one interval.
        delay =
            std::clamp(std::chrono::duration_cast<ServiceClock::Duration>(*last + interval - clock().now()),
                       ServiceClock::Duration(0), interval);
    }
    scheduledCheck_ = clock().schedule(delay, [this] {
        // A scheduled check never interrupts an open session; an hour later scheduleNextCheck
        // recomputes the delay from the stored date.
        if (stage_ != Stage::idle) {
            // The session on screen goes first; try again later.
            scheduledCheck_ = clock().schedule(1h, [this] { scheduleNextCheck(); });
            return;
        }
        beginCheck(false);
    });
}

void FeedUpdater::checkForUpdates() {
    // An open session is brought forward instead of a second one starting.
    if (stage_ != Stage::idle) {
        driver_.showUpdateInFocus();
        return;
    }
    beginCheck(true);
}

void FeedUpdater::beginCheck(bool userInitiated) {
    // The new number invalidates every callback of earlier sessions.
    const std::uint64_t session = ++session_;
    userInitiated_ = userInitiated;
    item_.reset();
    setStage(Stage::checking);
    const double now = std::chrono::duration<double>(clock().now().time_since_epoch()).count();
    // The date is written before the request, so the rescheduling just below counts a full
    // interval from now whether or not the check succeeds.
    configuration_.settings->set(lastCheckDateKey, now);
    emit lastUpdateCheckDateChanged();
    scheduleNextCheck();
    Log::updater().info(userInitiated ? "Update check started by the user"
                                      : "Scheduled update check started");
    if (userInitiated) {
        driver_.showUserInitiatedUpdateCheck(once<>([this, alive = alive_, session] {
            if (!*alive || session_ != session || stage_ != Stage::checking) {
                return;
            }
            Log::updater().info("Update check cancelled");
            endSession();
        }));
    }
    runCheck(session);
}

QNetworkReply* FeedUpdater::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString::fromStdString("Tallybrook/" + configuration_.runningVersion));
    QNetworkReply* reply = network_.get(request);
    // A redirect may only lead to an address the first one could have been.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (UpdateFeed::isAllowedURL(target)) {
            emit reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    return reply;
}

QCoro::Task<void> FeedUpdater::runCheck(std::uint64_t session) {
    // This copy, taken before suspending, is what shows after co_await whether this object still
    // exists.
    auto alive = alive_;
    if (session_ != session) {
        co_return;
    }
    const auto stored = configuration_.settings->stringValue(BuildInfo::feedURLKey);
    // A non-empty URL stored in the settings overrides the built-in one.
    const QUrl url(
        QString::fromStdString(stored && !stored->empty() ? *stored : configuration_.builtInFeedURL),
        QUrl::StrictMode);
    if (!UpdateFeed::isAllowedURL(url)) {
        checkFailed(session, Messages::feedNotHttps());
        co_return;
    }
    // QPointer turns null if the reply is deleted during the wait, as removeSessionFiles does when
    // the session ends.
    QPointer<QNetworkReply> reply = get(url);
    feedReply_ = reply;
    const BoundedReply::Limits limits{UpdateFeed::maximumBytes, configuration_.requestDeadline};
    const auto result = co_await BoundedReply::read(reply, limits, clock());
    if (!*alive) {
        co_return;
    }
    if (reply) {
        reply->deleteLater();
    }
    // A cancelled or superseded session drops the result silently; the reply is still freed above.
    if (session_ != session || stage_ != Stage::checking) {
        co_return;
    }
    if (result.overrun == BoundedReply::Overrun::bodyTooLarge) {
        checkFailed(session, Messages::feedTooLarge());
        co_return;
    }
    if (result.overrun == BoundedReply::Overrun::deadlinePassed) {
        checkFailed(session, Messages::feedLate(seconds(limits.deadline)));
        co_return;
    }
    // A null reply means it was deleted during the wait, reported as a dropped request.
    if (!reply || reply->error() != QNetworkReply::NoError) {
        checkFailed(session,
                    Messages::feedNotLoaded(reply ? replyFailure(*reply) : Messages::requestDropped()));
        co_return;
    }
    const auto reading = UpdateFeed::read(std::string_view(result.body.constData(), result.body.size()),
                                          configuration_.publicKey);
    if (reading.error) {
        checkFailed(session, *reading.error);
        co_return;
    }
    for (const auto& skipped : reading.skippedItems) {
        Log::updater().notice("Update feed item left out: " + skipped);
    }
    const auto item =
        UpdateFeed::newestUpdate(reading.items, configuration_.architecture, configuration_.runningVersion);
    if (!item) {
        Log::updater().info("No newer update in the feed");
        // A scheduled check with nothing new ends silently; a user-initiated one shows the result
        // and waits in reporting until it is closed.
        if (!userInitiated_) {
            setStage(Stage::idle);
            co_return;
        }
        setStage(Stage::reporting);
        driver_.showUpdateNotFound(
            {"Tallybrook " + configuration_.runningVersion + " is the newest version available.",
             "Tallybrook " + configuration_.runningVersion + " 已是最新版本。"},
            once<>([this, alive, session] {
                if (*alive && session_ == session) {
                    endSession();
                }
            }));
        co_return;
    }
    // A skipped version is passed over only by scheduled checks; a check asked for by hand still
    // offers it.
    if (!userInitiated_ && configuration_.settings->stringValue(skippedVersionKey) == item->version) {
        Log::updater().info("Update " + item->version + " was skipped by the user");
        setStage(Stage::idle);
        co_return;
    }
    offer(*item);
}

void FeedUpdater::checkFailed(std::uint64_t session, const UpdateText& text) {
    // Logged even for a stale session, so that every failure reaches the logs.
    Log::updater().error("Update check failed: " + text.english);
    // The system's own words stay in the English text, whatever the window shows.
    DeveloperLog::eventRecord("updater.check.fail", DeveloperLogLevel::error, "updater",
                              {.result = "failure", .message = text.english});
    if (session_ != session) {
        return;
    }
    if (!userInitiated_) {
        // A check on the schedule fails quietly; the next one comes tomorrow.
        setStage(Stage::idle);
        return;
    }
    fail(text);
}

void FeedUpdater::offer(const UpdateItem& item) {
    // session is read before the driver calls below, which may end it.
    const std::uint64_t session = session_;
    item_ = item;
    // A kept update of another version is deleted; one of the same version is resumed without
    // downloading, unless its folder has vanished, in which case the normal offer follows.
    if (kept_ && kept_->item.version != item.version) {
        dropKept(("version " + item.version + " supersedes it").c_str());
    }
    // The same update, already verified and unpacked: no second download.
    if (kept_ && resumeKept(session)) {
        return;
    }
    setStage(Stage::offering);
    Log::updater().info("Update " + item.version + " found");
    driver_.showUpdateFound(item, {userInitiated_, false}, choiceReply(session, Stage::offering));
    // Notes are fetched only when the item has no description text and names a notes address, and
    // only if the driver left the session open while showing the offer.
    if (session_ == session && UnicodeText::isBlank(item.descriptionText) && item.releaseNotesURL) {
        fetchNotes(session, QUrl(QString::fromStdString(*item.releaseNotesURL), QUrl::StrictMode));
    }
}

QCoro::Task<void> FeedUpdater::fetchNotes(std::uint64_t session, QUrl url) {
    auto alive = alive_;
    QPointer<QNetworkReply> reply = get(url);
    notesReply_ = reply;
    // Notes are capped at one mebibyte, under the same deadline as the feed.
    const BoundedReply::Limits limits{BoundedReply::mebibyte, configuration_.requestDeadline};
    const auto result = co_await BoundedReply::read(reply, limits, clock());
    if (!*alive) {
        co_return;
    }
    if (reply) {
        reply->deleteLater();
    }
    // Notes that arrive after their session ended die with it.
    if (session_ != session) {
        co_return;
    }
    std::optional<UpdateText> failure;
    if (result.overrun == BoundedReply::Overrun::bodyTooLarge) {
        failure = Messages::notesTooLarge();
    } else if (result.overrun == BoundedReply::Overrun::deadlinePassed) {
        failure = Messages::notesLate(seconds(limits.deadline));
    } else if (!reply || reply->error() != QNetworkReply::NoError) {
        failure = Messages::notesNotLoaded(reply ? replyFailure(*reply) : Messages::requestDropped());
    }
    if (failure) {
        driver_.showUpdateReleaseNotesFailedToDownload({failure->english, failure->chinese});
    } else {
        driver_.showUpdateReleaseNotes(result.body.toStdString());
    }
}

// The reply is bound to the stage it answers, so a late click in an offering window does nothing
// once the download has begun or the session moved on.
UpdateChoiceReply FeedUpdater::choiceReply(std::uint64_t session, Stage waitingIn) {
    return once<UpdateChoice>([this, alive = alive_, session, waitingIn](UpdateChoice choice) {
        if (!*alive || session_ != session || stage_ != waitingIn) {
            return;
        }
        choose(choice);
    });
}

void FeedUpdater::choose(UpdateChoice choice) {
    switch (choice) {
    case UpdateChoice::skip:
        Log::updater().info("Update " + item_->version + " skipped");
        // Scheduled checks in runCheck compare the found version with this stored one.
        configuration_.settings->set(skippedVersionKey, item_->version);
        endSession();
        return;
    case UpdateChoice::dismiss:
        // Closing in ready moves the unpacked folder into kept_ and clears stagingPath_, so the
        // removeSessionFiles inside endSession does not delete it.
        if (stage_ == Stage::ready && !stagingPath_.empty()) {
            // Closing the window is no "no": the install button can still
            // install what was verified, without fetching it again.
            Log::updater().info("Update " + item_->version + " stays ready to install");
            kept_ = KeptUpdate{*item_, std::exchange(stagingPath_, {})};
        }
        endSession();
        return;
    case UpdateChoice::install:
        // Install in offering starts the download; in ready, where the archive is already
        // unpacked, it goes straight to installing.
        if (stage_ == Stage::offering) {
            beginDownload();
        } else {
            beginInstall();
        }
        return;
    }
}

void FeedUpdater::beginDownload() {
    const std::uint64_t session = session_;
    setStage(Stage::downloading);
    const fs::path folder = configuration_.install.downloadsFolder();
    // The folder is created private; an existing one is accepted here only to be inspected next.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(Messages::notSaved(systemError(errno)));
        return;
    }
    struct stat status {};
    // lstat does not follow links, so a link in the folder's place fails; the folder must belong
    // to this user with the 077 bits clear, so 0700 passes and 0755 fails.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 077) != 0) {
        fail(Messages::folderNotPrivate(folder.string()));
        return;
    }
    std::string pattern = (folder / ("Tallybrook-" + item_->version + "-XXXXXX")).string();
    // mkostemp replaces the six Xs with a unique name, creates the file exclusively and opens it
    // close-on-exec; pattern then holds the real path.
    downloadFile_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (downloadFile_ < 0) {
        fail(Messages::notSaved(systemError(errno)));
        return;
    }
    ::fchmod(downloadFile_, 0600);
    downloadPath_ = pattern;
    // A fresh hash, byte count and header flag for this download, filled by takeDownloadData as
    // data arrive.
    downloadHash_ = std::make_unique<Sha256>();
    downloadedBytes_ = 0;
    downloadHeadersChecked_ = false;
    Log::updater().info("Downloading update " + item_->version);
    // The driver may cancel synchronously, so the session is tested again before the request
    // starts.
    driver_.showDownloadInitiated(once<>([this, alive = alive_, session] {
        if (!*alive || session_ != session || stage_ != Stage::downloading) {
            return;
        }
        Log::updater().info("Update download cancelled");
        endSession();
    }));
    if (session_ != session) {
        return;
    }
    QNetworkReply* reply = get(QUrl(QString::fromStdString(item_->enclosureURL), QUrl::StrictMode));
    downloadReply_ = reply;
    // Both handlers test session and stage, so a signal arriving after the session ended or
    // changed stage is ignored.
    connect(reply, &QNetworkReply::readyRead, this, [this, session] {
        if (session_ == session && stage_ == Stage::downloading) {
            takeDownloadData();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, session] {
        if (session_ == session && stage_ == Stage::downloading) {
            downloadFinished();
        }
    });
    // The stall timer is re-armed on each batch of data, so it limits the gap between arrivals,
    // not the length of the whole download.
    armStallTimer();
}

void FeedUpdater::armStallTimer() {
    const std::uint64_t session = session_;
    stallTimer_ = clock().schedule(configuration_.downloadStallTimeout, [this, session] {
        if (session_ == session && stage_ == Stage::downloading) {
            fail(Messages::downloadStalled(seconds(configuration_.downloadStallTimeout)));
        }
    });
}

bool FeedUpdater::checkDownloadHeaders() {
    // Headers are judged once per download; later calls pass straight through.
    if (downloadHeadersChecked_) {
        return true;
    }
    const QVariant status = downloadReply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status yet means the headers have not arrived; this waits rather than failing.
    if (!status.isValid()) {
        return false;
    }
    if (status.toInt() < 200 || status.toInt() > 299) {
        fail(Messages::serverAnswered(status.toInt()));
        return false;
    }
    const QVariant announced = downloadReply_->header(QNetworkRequest::ContentLengthHeader);
    // A Content-Length, when sent, must equal the feed's length exactly; without one, the byte
    // count is enforced as data arrive.
    if (announced.isValid()) {
        const auto length = announced.toULongLong();
        if (length > item_->enclosureLength) {
            fail(Messages::longerThanAnnounced());
            return false;
        }
        if (length < item_->enclosureLength) {
            fail(Messages::shorterThanAnnounced());
            return false;
        }
    }
    downloadHeadersChecked_ = true;
    // The driver may end the session from this call, so the result also requires the stage to
    // still be downloading.
    driver_.showDownloadDidReceiveExpectedContentLength(item_->enclosureLength);
    return stage_ == Stage::downloading;
}

void FeedUpdater::takeDownloadData() {
    const std::uint64_t session = session_;
    // false covers both waiting for headers and a failure already reported; either way nothing is
    // read.
    if (!checkDownloadHeaders()) {
        return;
    }
    armStallTimer();
    // Session and reply are tested on each round, because the driver's progress callback may end
    // the session; each round reads at most 256 KiB.
    while (session_ == session && downloadReply_ && downloadReply_->bytesAvailable() > 0) {
        const QByteArray chunk = downloadReply_->read(256 * 1024);
        // The length is enforced before writing: with 1,000,000 announced and 900,000 written, a
        // 262,144-byte chunk would reach 1,162,144 and fails without touching the file.
        if (downloadedBytes_ + static_cast<std::uint64_t>(chunk.size()) > item_->enclosureLength) {
            fail(Messages::longerThanAnnounced());
            return;
        }
        // write may take only part of the chunk, so the loop resumes at the offset reached; EINTR
        // retries, and a return of 0 is reported as no space.
        for (qsizetype written = 0; written < chunk.size();) {
            const ssize_t result =
                ::write(downloadFile_, chunk.constData() + written, chunk.size() - written);
            if (result < 0 && errno == EINTR) {
                continue;
            }
            if (result <= 0) {
                fail(Messages::notSaved(systemError(result < 0 ? errno : ENOSPC)));
                return;
            }
            written += result;
        }
        // The hash covers exactly the bytes written, in order, for the checksum test in
        // downloadFinished.
        downloadHash_->add(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        downloadedBytes_ += static_cast<std::uint64_t>(chunk.size());
        driver_.showDownloadDidReceiveData(static_cast<std::uint64_t>(chunk.size()));
    }
}

void FeedUpdater::downloadFinished() {
    const std::uint64_t session = session_;
    // Data still buffered in the reply are drained before the totals are judged; that drain may
    // itself fail the session.
    if (downloadReply_->error() == QNetworkReply::NoError) {
        takeDownloadData();
        if (session_ != session || stage_ != Stage::downloading) {
            return;
        }
    }
    // A transfer error, or a finish with no status ever seen, fails with the network's reason.
    if (downloadReply_->error() != QNetworkReply::NoError || !downloadHeadersChecked_) {
        fail(Messages::notDownloaded(replyFailure(*downloadReply_)));
        return;
    }
    // Excess data were stopped chunk by chunk, so only a short body is left to catch here.
    if (downloadedBytes_ < item_->enclosureLength) {
        fail(Messages::shorterThanAnnounced());
        return;
    }
    stallTimer_.reset();
    downloadReply_->deleteLater();
    downloadReply_ = nullptr;
    // The reason is kept before close() can change errno.
    const int syncError = ::fsync(downloadFile_) == 0 ? 0 : errno;
    ::close(downloadFile_);
    downloadFile_ = -1;
    if (syncError != 0) {
        fail(Messages::notSaved(systemError(syncError)));
        return;
    }
    // The streamed hash must match the feed's checksum before the signature check and unpacking
    // begin on a worker.
    if (downloadHash_->finishHex() != item_->enclosureSHA256) {
        fail(Messages::checksumMismatch());
        return;
    }
    beginPreparation();
}

void FeedUpdater::beginPreparation() {
    setStage(Stage::extracting);
    extractionReported_ = false;
    preparation_ = std::make_shared<Preparation>();
    auto promise = std::make_shared<QPromise<void>>();
    // Progress runs 0 to 1001: 0 while the signature is checked, 1 when unpacking begins, then 1 +
    // round(p × 1000); p = 0.5 gives 501, shown as (501 − 1) / 1000 = 0.5.
    promise->setProgressRange(0, 1001);
    preparationWatcher_ = std::make_unique<QFutureWatcher<void>>();
    connect(preparationWatcher_.get(), &QFutureWatcher<void>::progressValueChanged, this,
            &FeedUpdater::preparationProgress);
    connect(preparationWatcher_.get(), &QFutureWatcher<void>::finished, this,
            &FeedUpdater::preparationFinished);
    // The watcher is connected and given the future before the worker starts, so no progress or
    // finish arrives unobserved.
    preparationWatcher_->setFuture(promise->future());
    promise->start();
    // The worker takes copies of what it reads and shared pointers to the promise and preparation,
    // so it uses nothing of the updater while running.
    WorkerPool::pool().start([promise, preparation = preparation_, archive = downloadPath_, item = *item_,
                              key = configuration_.publicKey,
                              versions = configuration_.install.versionsFolder(),
                              limits = configuration_.extractionLimits] {
        auto& result = *preparation;
        // A failed signature leaves no folder, since nothing has been unpacked yet.
        if (!archiveSignatureIsValid(archive, item, key)) {
            result.error = Messages::signatureInvalid();
            promise->finish();
            return;
        }
        // Progress 1 says the unpacking has begun; 1…1001 follow it.
        promise->setProgressValue(1);
        // The staging folder is made inside the versions folder, so installStaged can move it into
        // place with a rename within that folder.
        std::string pattern = (versions / (".staging-" + item.version + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            result.error = Messages::noUnpackFolder(versions.string(), systemError(errno));
            promise->finish();
            return;
        }
        result.staging = pattern;
        try {
            // Cancellation shows up at the next progress report, which throws; the catch below
            // turns it into an error like any other.
            UpdateArchive::extract(archive, result.staging, limits, [&](double progress) {
                if (result.cancelled) {
                    throw UpdateArchive::Error(Messages::abandoned());
                }
                promise->setProgressValue(1 + static_cast<int>(std::lround(progress * 1000)));
            });
            // The unpacked Info.json must give the feed item's short version; an unexpected one is
            // cut to 40 characters in the message.
            const auto info = BuildInfo::readInfoFile(result.staging / "Info.json");
            const auto version = info ? BuildInfo::text(*info, BuildInfo::shortVersionKey) : std::nullopt;
            if (!version) {
                throw UpdateArchive::Error(Messages::noInfoFile());
            }
            if (*version != item.version) {
                // A mismatch is set as the error directly rather than thrown, and still reaches
                // the cleanup below.
                result.error = Messages::unpackedVersion(version->substr(0, 40), item.version);
            } else if (::access(InstallLocation::programIn(result.staging).c_str(), X_OK) != 0 ||
                       !fs::is_regular_file(InstallLocation::programIn(result.staging))) {
                throw UpdateArchive::Error(Messages::noProgram());
            } else if (::chmod(result.staging.c_str(), 0755) != 0) {
                throw UpdateArchive::Error(systemError(errno));
            }
        } catch (const UpdateArchive::Error& error) {
            result.error = Messages::notUnpacked(error.text());
        } catch (const std::exception& error) {
            result.error = Messages::notUnpacked(Messages::detail(error.what()));
        }
        // On any error the half-filled folder is removed and staging cleared, so an error never
        // comes with a folder.
        if (result.error) {
            std::error_code ignored;
            fs::remove_all(result.staging, ignored);
            result.staging.clear();
        }
        promise->finish();
    });
}

void FeedUpdater::preparationProgress(int value) {
    // Reports after the session left extracting, and the 0 of the signature check, are ignored.
    if (stage_ != Stage::extracting || value < 1) {
        return;
    }
    // The first value of 1 or more announces unpacking once; larger values are reported as a
    // fraction capped at 1.
    if (!std::exchange(extractionReported_, true)) {
        driver_.showDownloadDidStartExtractingUpdate();
    }
    if (value > 1 && stage_ == Stage::extracting) {
        driver_.showExtractionReceivedProgress(std::min(1.0, (value - 1) / 1000.0));
    }
}

void FeedUpdater::preparationFinished() {
    // The watcher emitted this signal, so it is released and deleted later rather than destroyed
    // inside its own signal.
    const auto preparation = std::exchange(preparation_, nullptr);
    preparationWatcher_.release()->deleteLater();
    // The session failed or ended while the worker ran; its folder, if any, is removed here, since
    // nothing else holds it.
    if (stage_ != Stage::extracting) {
        std::error_code ignored;
        fs::remove_all(preparation->staging, ignored);
        return;
    }
    if (preparation->error) {
        fail(*preparation->error);
        return;
    }
    stagingPath_ = preparation->staging;
    ::unlink(downloadPath_.c_str());
    downloadPath_.clear();
    // If no progress above 0 was seen, the start of unpacking is still announced before ready.
    if (!extractionReported_) {
        driver_.showDownloadDidStartExtractingUpdate();
    }
    setStage(Stage::ready);
    Log::updater().info("Update " + item_->version + " is ready to install");
    driver_.showReadyToInstallAndRelaunch(choiceReply(session_, Stage::ready));
}

void FeedUpdater::beginInstall() {
    const std::uint64_t session = session_;
    setStage(Stage::installing);
    Log::updater().info("Installing update " + item_->version);
    driver_.showInstallingUpdate(false, [] {});
    if (session_ != session) {
        return;
    }
    // The application stops what writes its data first, so that the new copy
    // never opens the database while this one still writes it.
    host_.prepareForInstall(once<>([this, alive = alive_, session] {
        // finishInstall runs only when the host answers, for the same session, still installing.
        if (*alive && session_ == session && stage_ == Stage::installing) {
            finishInstall();
        }
    }));
}

void FeedUpdater::finishInstall() {
    const std::uint64_t session = session_;
    // On failure the host resumes its work first; the session is failed only if it is still the
    // current one.
    if (const auto failure = installStaged()) {
        Log::updater().error("Update installation failed: " + failure->english);
        host_.resumeAfterFailedInstall();
        if (session_ == session) {
            fail(*failure);
        }
        return;
    }
    Log::updater().info("Update " + item_->version + " installed; the new copy has started");
    setStage(Stage::reporting);
    // The new copy is already running; once the user acknowledges, the session ends and the host
    // quits this one.
    driver_.showUpdateInstalledAndRelaunched(true, once<>([this, alive = alive_, session] {
                                                 if (!*alive || session_ != session) {
                                                     return;
                                                 }
                                                 endSession();
                                                 host_.quitAfterInstall();
                                             }));
}

std::optional<UpdateText> FeedUpdater::installStaged() {
    const InstallLocation& install = configuration_.install;
    // The update lives at versions/<version>; the current link must be a symbolic link, whose old
    // target is kept for a rollback.
    const fs::path finalFolder = install.versionsFolder() / item_->version;
    const fs::path current = install.currentLink();
    std::error_code error;
    const fs::path previousTarget = fs::read_symlink(current, error);
    if (error) {
        return Messages::currentNotALink(current.string());
    }

    // A folder of the same version left from an earlier install steps aside
    // until the new one runs.
    fs::path aside;
    if (fs::exists(fs::symlink_status(finalFolder, error))) {
        // If that folder is the running version, installing over it is refused.
        if (fs::equivalent(finalFolder, current, error)) {
            return Messages::alreadyCurrent(item_->version);
        }
        aside = install.versionsFolder() / (".replaced-" + item_->version + "-" + randomSuffix());
        // The old folder is renamed aside, not deleted, so each failure below can put it back.
        if (::rename(finalFolder.c_str(), aside.c_str()) != 0) {
            return Messages::notInstalled(systemError(errno));
        }
    }
    const auto putAsideBack = [&] {
        if (!aside.empty()) {
            ::rename(aside.c_str(), finalFolder.c_str());
        }
    };
    // Staging and final folder share the versions folder, so this is one rename; errno is saved
    // before putAsideBack can change it.
    if (::rename(stagingPath_.c_str(), finalFolder.c_str()) != 0) {
        const int code = errno;
        putAsideBack();
        return Messages::notInstalled(systemError(code));
    }
    // The staging folder is now the final one; clearing the path keeps later cleanup from removing
    // the installed folder.
    stagingPath_.clear();
    const auto removeNewFolder = [&] {
        std::error_code ignored;
        fs::remove_all(finalFolder, ignored);
        putAsideBack();
    };

    // The link gets a target relative to its own folder and is replaced in one rename; on failure
    // the new folder goes and the aside one returns.
    if (const auto failure = pointLink(current, fs::path("versions") / item_->version)) {
        removeNewFolder();
        return Messages::notMadeCurrent(*failure);
    }

    QProcess process;
    process.setProgram(QString::fromStdString(InstallLocation::programIn(finalFolder).string()));
    // A default QProcessEnvironment is empty, so the new copy sees only the configured variables
    // plus predecessorVariable holding this process's id.
    QProcessEnvironment environment;
    for (const auto& [name, value] : configuration_.relaunchEnvironment) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    environment.insert(predecessorVariable, QString::number(configuration_.processId));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(QString::fromStdString(install.root.string()));
    if (!process.startDetached()) {
        const UpdateText why = Messages::detail(process.errorString().toStdString());
        // Back to the old version, byte for byte.
        const auto restored = pointLink(current, previousTarget);
        // The link is put back first, then the new folder removed and the aside one restored; a
        // failed restore is reported together with the start failure.
        removeNewFolder();
        return restored ? Messages::joined(Messages::notStarted(why), Messages::previousNotRestored(*restored))
                        : Messages::notStarted(why);
    }
    // The stepped-aside folder is deleted only after the new copy has started.
    if (!aside.empty()) {
        fs::remove_all(aside, error);
    }
    return std::nullopt;
}

void FeedUpdater::fail(const UpdateText& text) {
    const std::uint64_t session = session_;
    Log::updater().error("Update failed: " + text.english);
    DeveloperLog::eventRecord("updater.update.fail", DeveloperLogLevel::error, "updater",
                              {.result = "failure", .message = text.english});
    // Files and replies go first; kept_ is untouched, so a kept update outlives a failure.
    removeSessionFiles();
    setStage(Stage::reporting);
    driver_.showUpdaterError({text.english, text.chinese}, once<>([this, alive = alive_, session] {
                                 if (*alive && session_ == session) {
                                     endSession();
                                 }
                             }));
}

void FeedUpdater::endSession() {
    // Raising the number silences every pending callback of the ending session before anything is
    // cleaned up.
    ++session_;
    removeSessionFiles();
    item_.reset();
    setStage(Stage::idle);
    driver_.dismissUpdateInstallation();
}

void FeedUpdater::removeSessionFiles() {
    stallTimer_.reset();
    // Each running reply is disconnected from this before the abort, so the finished signal that
    // abort sends reaches no handler here; the pointers are cleared in every case.
    for (QPointer<QNetworkReply>* reply : {&feedReply_, &notesReply_, &downloadReply_}) {
        if (QNetworkReply* running = reply->data()) {
            running->disconnect(this);
            running->abort();
            running->deleteLater();
        }
        *reply = nullptr;
    }
    // The open download is closed and its partial file unlinked; clearing fd and path makes a
    // second call do nothing.
    if (downloadFile_ >= 0) {
        ::close(downloadFile_);
        downloadFile_ = -1;
    }
    if (!downloadPath_.empty()) {
        ::unlink(downloadPath_.c_str());
        downloadPath_.clear();
    }
    downloadHash_.reset();
    // The worker sees the flag at its next progress report; preparation_ stays set, so
    // preparationFinished still runs and discards its folder.
    if (preparation_) {
        preparation_->cancelled = true;
    }
    // Only a ready folder still held by the session is removed; one moved to kept_ is not.
    if (!stagingPath_.empty()) {
        std::error_code ignored;
        fs::remove_all(stagingPath_, ignored);
        stagingPath_.clear();
    }
}

} // namespace tb::updates
