#pragma once

#include "core/log/DeveloperLog.h"

#include <string>

namespace tb {

// The storage category's line in the system log (the journal). Stands here
// until the developer log offers its own per-category system loggers.
namespace StorageSystemLog {

void write(DeveloperLogLevel level, const std::string& line);

} // namespace StorageSystemLog
} // namespace tb
