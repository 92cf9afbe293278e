#include "app/IdleMemoryTrim.h"

#include "app/AppEnvironment.h"
#include "core/storage/DatabaseManager.h"
#include "services/platform/WorkerPool.h"

#include <malloc.h>
#include <QQmlEngine>

namespace tb {

IdleMemoryTrim::IdleMemoryTrim(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    if (!dependencies_.clock) {
        dependencies_.clock = &ServiceClock::system();
    }
}

IdleMemoryTrim::~IdleMemoryTrim() = default;

void IdleMemoryTrim::windowClosed() {
    if (!dependencies_.trim) {
        return;
    }
    pending_ = dependencies_.clock->schedule(delay, [this] { due(); });
}

void IdleMemoryTrim::due() {
    pending_.reset();
    if (dependencies_.anyWindowOpen && dependencies_.anyWindowOpen()) {
        return; // its close schedules the trim again
    }
    if (dependencies_.busy && dependencies_.busy()) {
        windowClosed();
        return;
    }
    dependencies_.trim();
}

void IdleMemoryTrim::windowOpened() {
    pending_.reset();
}

void releaseIdleMemory(QQmlEngine& engine, AppEnvironment& env) {
    // The compiled views stay: dropping them would make the next opening
    // compile them again.
    engine.collectGarbage();
    // Only a database already open: the trim never opens one.
    std::weak_ptr<DatabaseManager> database;
    if (env.hasDatabase()) {
        try {
            database = env.ensureServices().first;
        } catch (const std::exception&) {
            // The data folder is going away (an uninstall): leave it alone.
        }
    }
    WorkerPool::run([database] {
        if (auto open = database.lock()) {
            open->pool().releaseIdleMemory();
        }
        ::malloc_trim(0);
    });
}

void limitAllocatorArenas() {
    ::mallopt(M_ARENA_MAX, 2);
}

} // namespace tb
