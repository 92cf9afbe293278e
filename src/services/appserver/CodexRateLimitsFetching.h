#pragma once

#include "core/models/RateLimitsPayload.h"

#include "services/platform/Cancellation.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace tb {

// Where the Codex rate-limit poller reads the live limits from.
class CodexRateLimitsFetching {
public:
    virtual ~CodexRateLimitsFetching() = default;

    // The current limits; throws the fetcher's errors.
    virtual QCoro::Task<RateLimitsPayload> readRateLimits() = 0;
    // The same, ended at once (the wait for the reply ended) when `stop` is raised.
    virtual QCoro::Task<RateLimitsPayload> readRateLimits(std::shared_ptr<CancellationFlag> stop) {
        (void)stop;
        return readRateLimits();
    }
};

} // namespace tb
