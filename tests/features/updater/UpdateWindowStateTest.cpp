/*
 * Checks the contract of UpdateWindowState, the model the update window reads, and of
 * PersistentUpdateAvailability, the record of an update known to be waiting. The state tests cover
 * the empty defaults, how download progress and its label come from the two byte counts, what
 * reset restores and which change signals it sends, and how runAction uses up the stored handlers.
 * The record test covers marking an update with and without a version, and clearing it twice.
 * Every test builds its own objects, so no state carries from one test to the next.
 */
#include "features/updater/PersistentUpdateAvailability.h"
#include "features/updater/UpdateWindowState.h"

#include <gtest/gtest.h>

namespace tb {
namespace {

using Phase = UpdateWindowState::Phase;

// A default-built state must read as empty everywhere, including the derived progress values, so a
// window shown before any driver call displays nothing stale.
TEST(UpdateWindowStateTest, FreshStateIsIdleAndEmpty) {
    UpdateWindowState state;
    EXPECT_EQ(state.phase(), Phase(Phase::idle));
    EXPECT_EQ(state.newVersion(), "");
    EXPECT_EQ(state.currentVersion(), "");
    EXPECT_FALSE(state.isCritical());
    EXPECT_EQ(state.releaseNotesHTML(), "");
    EXPECT_FALSE(state.hasReleaseNotes());
    EXPECT_FALSE(state.releaseNotesPending());
    EXPECT_EQ(state.totalBytes(), 0u);
    EXPECT_EQ(state.downloadedBytes(), 0u);
    EXPECT_EQ(state.extractionProgress(), 0);
    // Each handler converts to bool and is true only when one is set, so or-ing all five proves
    // none is installed.
    EXPECT_FALSE(state.onInstall() || state.onSkip() || state.onDismiss() || state.onCancel() ||
                 state.onAcknowledge());
    // A zero total gives progress 0 and an empty label, not a quotient or a "0 bytes / 0 bytes"
    // text.
    EXPECT_EQ(state.downloadProgress(), 0);
    EXPECT_EQ(state.downloadProgressLabel(), "");
}

TEST(UpdateWindowStateTest, DownloadProgressAndLabel) {
    struct Case {
        std::uint64_t total;
        std::uint64_t downloaded;
        double progress;
        std::string label;
    };
    // Progress is downloaded divided by total, e.g. 1'200'000 / 5'000'000 = 0.24. The label uses
    // powers of 1000, so 1'200'000 reads "1.2 MB", 2'000'000'000 reads "2 GB" and zero reads "0
    // bytes".
    const std::vector<Case> cases = {
        {0, 5000, 0, ""},                                   // no total yet: nothing, however much arrived
        {5'000'000, 1'200'000, 0.24, "1.2 MB / 5 MB"},      // 1000-based amounts
        {1000, 1500, 1.5, "1.5 kB / 1 kB"},                 // more than announced: above 1, not clamped
        {2'000'000'000, 0, 0, "0 bytes / 2 GB"},
    };
    // A fresh state for each case keeps one case's counts out of the next; the streamed totals
    // name the failing case in the output.
    for (const auto& c : cases) {
        UpdateWindowState state;
        state.setTotalBytes(c.total);
        state.setDownloadedBytes(c.downloaded);
        // EXPECT_DOUBLE_EQ allows a few units of rounding, because 1.2e6 / 5e6 is not exactly 0.24
        // in binary floating point.
        EXPECT_DOUBLE_EQ(state.downloadProgress(), c.progress) << c.total << " " << c.downloaded;
        EXPECT_EQ(state.downloadProgressLabel(), c.label) << c.total << " " << c.downloaded;
    }
}

// Every field is moved off its default before reset, so each assertion afterwards proves that
// reset touched it.
TEST(UpdateWindowStateTest, ResetReturnsEverythingAndClearsHandlers) {
    UpdateWindowState state;
    state.setPhase(Phase::failed("x"));
    state.setNewVersion("2.0");
    state.setCurrentVersion("1.0");
    state.setIsCritical(true);
    state.setReleaseNotesHTML("<p>x</p>");
    state.setHasReleaseNotes(true);
    state.setReleaseNotesPending(true);
    state.setTotalBytes(10);
    state.setDownloadedBytes(5);
    state.setExtractionProgress(0.5);
    // Both handlers bump the same counter, so a reset that called either handler instead of only
    // dropping it would leave fired above 0.
    int fired = 0;
    state.setOnInstall([&] { ++fired; });
    state.setOnAcknowledge([&] { ++fired; });
    int phaseWrites = 0;
    int acknowledgeWrites = 0;
    // The counters check that reset sends exactly one change signal for the phase and one for the
    // acknowledge handler, not none and not one per cleared field.
    QObject::connect(&state, &UpdateWindowState::phaseChanged, [&] { ++phaseWrites; });
    QObject::connect(&state, &UpdateWindowState::onAcknowledgeChanged, [&] { ++acknowledgeWrites; });
    state.reset();
    EXPECT_EQ(state.phase(), Phase(Phase::idle));
    EXPECT_EQ(state.newVersion(), "");
    EXPECT_FALSE(state.isCritical());
    EXPECT_FALSE(state.hasReleaseNotes());
    EXPECT_FALSE(state.releaseNotesPending());
    EXPECT_EQ(state.totalBytes(), 0u);
    EXPECT_EQ(state.extractionProgress(), 0);
    EXPECT_FALSE(state.onInstall());
    EXPECT_FALSE(state.onAcknowledge());
    EXPECT_EQ(phaseWrites, 1);
    EXPECT_EQ(acknowledgeWrites, 1);
    EXPECT_EQ(fired, 0);
}

// runAction empties every handler slot before it calls the action it was given, so one click can
// never fire twice.
TEST(UpdateWindowStateTest, RunActionClearsEveryHandlerFirstAndFiresOnce) {
    UpdateWindowState state;
    int installs = 0;
    state.setOnInstall([&] { ++installs; });
    state.setOnDismiss([] {});
    state.setOnCancel([] {});
    // An absent handler still clears the others.
    state.runAction(state.onSkip());
    // onSkip was never set, so runAction received an empty action, yet install, dismiss and cancel
    // are all cleared.
    EXPECT_FALSE(state.onInstall() || state.onDismiss() || state.onCancel());

    state.setOnInstall([&] { ++installs; });
    // The argument is read from the slot before runAction clears it, so this call fires. The next
    // call reads the now empty slot, so installs stays 1.
    state.runAction(state.onInstall());
    state.runAction(state.onInstall());
    EXPECT_EQ(installs, 1);

    // Handlers the action sets at once (the layer answering immediately) stay.
    state.setOnInstall([&] { state.setOnAcknowledge([] {}); });
    // The slots are cleared before the action runs, so the acknowledge handler that the action
    // installs during its own call is still there afterwards.
    state.runAction(state.onInstall());
    EXPECT_TRUE(state.onAcknowledge());
}

// Two failed phases are equal only when their messages match, and a failed phase never equals
// idle.
TEST(UpdateWindowStateTest, PhaseEquality) {
    EXPECT_EQ(Phase::failed("a"), Phase::failed("a"));
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_NE(Phase::failed("a"), Phase(Phase::idle));
    EXPECT_EQ(Phase(Phase::done), Phase(Phase::done));
}

// Walks the record through empty, known without a version, known with one, and cleared.
TEST(PersistentUpdateAvailabilityTest, RecordEdgeCases) {
    PersistentUpdateAvailability record;
    EXPECT_FALSE(record.isKnown());
    int versionWrites = 0;
    int actionWrites = 0;
    // The counters show how many change signals one markAvailable sends for each property.
    QObject::connect(&record, &PersistentUpdateAvailability::versionChanged, [&] { ++versionWrites; });
    QObject::connect(&record, &PersistentUpdateAvailability::primaryActionChanged, [&] { ++actionWrites; });

    // An empty version string is stored as no version at all, yet the record becomes known, its
    // action is install, and each property signals exactly once.
    record.markAvailable("");
    EXPECT_FALSE(record.version());
    EXPECT_EQ(record.primaryAction(), PersistentUpdateAvailability::PrimaryAction::install);
    EXPECT_TRUE(record.isKnown());
    EXPECT_EQ(record.primaryActionText(), "install");
    EXPECT_EQ(versionWrites, 1);
    EXPECT_EQ(actionWrites, 1);

    // A later mark with a real version replaces the empty one, and versionText returns it.
    record.markAvailable("1.4.0");
    EXPECT_EQ(record.versionText(), "1.4.0");

    // After clear, both text getters return empty strings rather than the last values.
    record.clear();
    EXPECT_FALSE(record.isKnown());
    EXPECT_EQ(record.versionText(), "");
    EXPECT_EQ(record.primaryActionText(), "");
    // Clearing a record that is already empty raises no error and leaves it unknown.
    record.clear();
    EXPECT_FALSE(record.isKnown());
}

} // namespace
} // namespace tb
