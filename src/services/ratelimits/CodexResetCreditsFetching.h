#pragma once

#include "core/models/CodexResetCreditsSnapshot.h"

#include "services/platform/Cancellation.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace tb {

// Where the application state reads the user's Codex reset credits from.
class CodexResetCreditsFetching {
public:
    virtual ~CodexResetCreditsFetching() = default;

    // Throws the fetcher's errors.
    virtual QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() = 0;
    // The same, ended at once (the request aborted) when `stop` is raised.
    virtual QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits(std::shared_ptr<CancellationFlag> stop) {
        (void)stop;
        return fetchResetCredits();
    }
};

} // namespace tb
