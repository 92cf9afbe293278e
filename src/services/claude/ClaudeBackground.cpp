#include "services/claude/ClaudeBackground.h"

namespace tb::ClaudeBackground {

QThreadPool& pool() {
    static QThreadPool* const shared = [] {
        auto* threads = new QThreadPool();
        threads->setMaxThreadCount(4);
        return threads;
    }();
    return *shared;
}

} // namespace tb::ClaudeBackground
