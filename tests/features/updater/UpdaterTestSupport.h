/*
 * Shared helpers for the updater tests: a process-wide QML engine made on first use and torn down
 * by a gtest environment, and a recorder of the replies the driver sends back to the layer. They
 * also include an updater whose every answer is a public field and whose every call bumps a
 * counter, and a builder of update items. Tests pass LayerReplies callbacks to the driver and then
 * compare `heard` in order. They set FakeUpdateLayer fields before an action and read its counters
 * after it.
 */
#pragma once

#include "features/FeatureQml.h"
#include "services/appserver/FakeServiceClock.h"
#include "services/updater/Updater.h"
#include "services/updater/UpdateUserDriver.h"

#include <gtest/gtest.h>
#include <memory>
#include <QCoreApplication>
#include <utility>
#include <QQmlEngine>
#include <string>
#include <vector>

namespace tb::test {

// An engine with the feature types and no application state: the update
// window reads only its own model and the theme. It goes when the tests end,
// while the application object still exists.
class UpdaterEngineEnvironment : public ::testing::Environment {
public:
    // A function-local static slot returned by reference, so updaterEngine() and TearDown read and
    // reset the same pointer.
    static QQmlEngine*& engine() {
        static QQmlEngine* made = nullptr;
        return made;
    }
    void TearDown() override {
        // Deletions posted with deleteLater during the tests run now, before the engine is
        // deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // std::exchange leaves the slot null, so any later updaterEngine() call builds a fresh
        // engine instead of returning a dangling one.
        delete std::exchange(engine(), nullptr);
    }
};

inline QQmlEngine& updaterEngine() {
    // Only the call that creates the engine registers the feature types, and it does so before the
    // engine exists. It also adds the environment, so teardown happens once.
    if (!UpdaterEngineEnvironment::engine()) {
        registerFeatureQmlTypes();
        UpdaterEngineEnvironment::engine() = new QQmlEngine();
        ::testing::AddGlobalTestEnvironment(new UpdaterEngineEnvironment);
    }
    return *UpdaterEngineEnvironment::engine();
}

// What the layer heard back from the driver, in order.
struct LayerReplies {
    // One entry per reply, appended in the order the driver sent them.
    std::vector<std::string> heard;

    // The reply captures this, so the LayerReplies object must outlive the driver's use of it. Any
    // choice other than install or skip is recorded as "dismiss".
    updates::UpdateChoiceReply choice() {
        return [this](updates::UpdateChoice c) {
            heard.push_back(c == updates::UpdateChoice::install ? "install"
                            : c == updates::UpdateChoice::skip  ? "skip"
                                                                : "dismiss");
        };
    }
    // The name lets a test that hands out several acknowledgements tell which of them fired.
    updates::UpdateAcknowledgement acknowledgement(std::string name = "acknowledge") {
        return [this, name] { heard.push_back(name); };
    }
    updates::UpdateCancellation cancellation() {
        return [this] { heard.push_back("cancel"); };
    }
};

// An updater that only records what it is asked and reports as told.
class FakeUpdateLayer : public updates::Updater {
public:
    using updates::Updater::Updater;

    // The returned value reports the outcome: nullopt means the start succeeded, and a string is
    // the failure message the controller logs.
    std::optional<std::string> start() override {
        ++starts;
        return startFailure;
    }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    // Emitting here lets the controller's queued mirror follow. lastCheck, by contrast, changes
    // without a signal unless a test emits one.
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        automatic = enabled;
        emit automaticallyChecksForUpdatesChanged();
    }
    bool hasStagedUpdate() const override { return staged; }
    // Every attempt is counted, but only one made while staged is true reports success.
    bool installStagedUpdate() override {
        ++stagedInstalls;
        return staged;
    }

    int starts = 0;
    int checks = 0;
    std::optional<std::string> startFailure;
    bool canCheck = true;
    std::optional<std::chrono::system_clock::time_point> lastCheck;
    // Defaults to true; the controller fixture sets false so a change is visible.
    bool automatic = true;
    bool staged = false;
    int stagedInstalls = 0;
};

// Builds an update item whose version and display version are the same string, with optional
// notes, notes address and critical flag.
inline updates::UpdateItem item(std::string version, std::string notes = {},
                                std::optional<std::string> notesURL = std::nullopt, bool critical = false) {
    updates::UpdateItem made;
    // version is copied before the move below empties the parameter, so these two lines must stay
    // in this order.
    made.version = version;
    made.displayVersion = std::move(version);
    made.descriptionText = std::move(notes);
    made.releaseNotesURL = std::move(notesURL);
    made.isCritical = critical;
    return made;
}

} // namespace tb::test
