#include "core/models/CodexResetCreditsSnapshot.h"

#include <algorithm>

namespace tb {

CodexResetCreditsSnapshot::CodexResetCreditsSnapshot(std::chrono::system_clock::time_point capturedAt,
                                                     std::int64_t availableCount,
                                                     std::vector<CodexResetCredit> credits,
                                                     DetailStatus detailStatus)
    : capturedAt_(capturedAt), availableCount_(std::max<std::int64_t>(0, availableCount)),
      credits_(std::move(credits)), detailStatus_(detailStatus) {
    std::stable_sort(
        credits_.begin(), credits_.end(),
        [](const CodexResetCredit& a, const CodexResetCredit& b) { return a.expiresAt < b.expiresAt; });
}

} // namespace tb
