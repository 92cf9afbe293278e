/*
 * Reports one file's left-out lines twice: as an info line on the system log's importer channel,
 * and as a warning developer log event carrying the provider, the path and the count.
 */
#include "core/importer/BrokenLinesLog.h"

#include "core/log/DeveloperLog.h"
#include "core/log/SystemLog.h"

namespace tb {

void logBrokenLines(const std::string& provider, const std::string& path, std::int64_t count) {
    Log::importer().info(path + ": " + std::to_string(count) + " broken lines left out");
    DeveloperLogEventDetails details;
    details.provider = provider;
    details.result = "partial";
    details.fields = {{"path", path}, {"broken_lines", count}};
    DeveloperLog::eventRecord("importer.scan.broken_lines", DeveloperLogLevel::warning, "importer", details);
}

} // namespace tb
