#pragma once

#include "core/models/CodexResetCreditsSnapshot.h"

#include <qcoro/qcorotask.h>

namespace tb {

// Where the application state reads the Codex reset credits from.
class CodexResetCreditsFetching {
public:
    virtual ~CodexResetCreditsFetching() = default;

    // The available credits; throws the client's errors.
    virtual QCoro::Task<CodexResetCreditsSnapshot> fetchResetCredits() = 0;
};

} // namespace tb
