#pragma once

#include "core/models/CodexResetCreditsSnapshot.h"

#include <qcoro/qcorotask.h>

namespace tb {

// Where the application state reads the user's Codex reset credits from.
class CodexResetCreditsFetching {
public:
    virtual ~CodexResetCreditsFetching() = default;

    // Throws the fetcher's errors.
    virtual QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() = 0;
};

} // namespace tb
