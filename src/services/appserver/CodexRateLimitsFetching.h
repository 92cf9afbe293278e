#pragma once

#include "core/models/RateLimitsPayload.h"

#include <qcoro/qcorotask.h>

namespace tb {

// Where the Codex rate-limit poller reads the live limits from.
class CodexRateLimitsFetching {
public:
    virtual ~CodexRateLimitsFetching() = default;

    // The current limits; throws the fetcher's errors.
    virtual QCoro::Task<RateLimitsPayload> readRateLimits() = 0;
};

} // namespace tb
