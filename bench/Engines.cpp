#include "Engines.h"

namespace tb::bench {

std::optional<ImportCounts> importHome(const std::string&, const std::string&) {
    return std::nullopt;
}

std::optional<std::uint64_t> backfillValues(const std::string&) {
    return std::nullopt;
}

std::vector<QueryCase> queryCases() {
    return {
        {"query_dashboard_snapshot_ms", nullptr}, {"query_menu_bar_snapshot_ms", nullptr},
        {"query_sessions_list_ms", nullptr},      {"query_sessions_search_ms", nullptr},
        {"query_day_list_ms", nullptr},           {"query_day_detail_ms", nullptr},
        {"query_billing_blocks_ms", nullptr},
    };
}

} // namespace tb::bench
