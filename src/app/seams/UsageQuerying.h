#pragma once

#include "core/analytics/ReadModels.h"
#include "core/analytics/SessionSort.h"

#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace tb {

// The five read-only queries the History and Sessions tabs load from. The
// application state implements them; a test implements them with replies it
// releases in any order. Every call runs on the GUI thread, may throw the
// database's error, and resumes on the GUI thread.
class UsageQuerying {
public:
    virtual ~UsageQuerying() = default;

    virtual QCoro::Task<std::vector<DaySummary>> fetchDaysList(int limit) = 0;
    virtual QCoro::Task<std::optional<DayDetail>> fetchDayDetail(std::string day) = 0;
    virtual QCoro::Task<std::vector<SessionDetail::Event>> fetchSessionEventsOnDay(std::string sessionId,
                                                                                   std::string day) = 0;
    virtual QCoro::Task<std::vector<SessionRow>> fetchSessionsList(SessionSort sort, std::string search) = 0;
    virtual QCoro::Task<std::optional<SessionDetail>> fetchSessionDetail(std::string sessionId) = 0;
};

} // namespace tb
