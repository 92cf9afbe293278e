/*
 * Supplies the History tab's fixed labels, each an English and a Chinese text handed to
 * SessionsTexts::pick at call time. Each call builds a fresh string, so a language switch shows on
 * the next read of any label.
 */
#include "features/history/HistoryTexts.h"

#include "features/sessions/SessionsTexts.h"

namespace tb::HistoryTexts {

using SessionsTexts::pick;

std::string daysTitle() {
    return pick("Days", "天数");
}
std::string noUsageHistory() {
    return pick("No usage history yet", "暂无使用历史");
}
std::string selectDayPlaceholder() {
    return pick("Select a day to inspect its calls", "选择一天以查看其调用");
}
std::string statValue() {
    return pick("Value", "价值");
}
std::string statTokens() {
    return pick("Tokens", "Token 数");
}
std::string statSessions() {
    return pick("Sessions", "会话数");
}
std::string statEvents() {
    return pick("Events", "事件数");
}
std::string modelsUsedToday() {
    return pick("Models used today", "今日使用的模型");
}
std::string noSessions() {
    return pick("No sessions", "无会话");
}
std::string noEvents() {
    return pick("No events", "无事件");
}

} // namespace tb::HistoryTexts
