/*
 * Returns each fixed text of the Sessions tab in the language active at the call, through pick;
 * nothing is cached, so a language switch shows the next time a property is read. Each function
 * holds its own English and Simplified Chinese literals.
 */
#include "features/sessions/SessionsTexts.h"

#include "core/l10n/Language.h"

namespace tb::SessionsTexts {

std::string pick(const char* english, const char* chinese) {
    // Only Simplified Chinese picks the second literal; every other language gets English. The
    // chosen literal is copied into a new std::string on each call.
    return ActiveLanguage::get() == Language::simplifiedChinese ? chinese : english;
}

std::string searchPlaceholder() {
    return pick("Search title, agent, or model", "搜索标题、代理或模型");
}
std::string sortTitle() {
    return pick("Sort", "排序");
}
std::string noMatchingSessions() {
    return pick("No matching sessions", "没有匹配的会话");
}
std::string selectSessionPlaceholder() {
    return pick("Select a session to inspect its events", "选择一个会话以查看其事件");
}

std::string statValue() {
    return pick("Value", "价值");
}
std::string statTokens() {
    return pick("Tokens", "Token 数");
}
std::string statEvents() {
    return pick("Events", "事件数");
}
std::string statStarted() {
    return pick("Started", "开始");
}
std::string inferredModel() {
    return pick("inferred model", "推断的模型");
}
std::string inferredModelHelp() {
    // The pricing named in this help is a fixed literal in both languages.
    return pick("This session has no turn_context model metadata. Cost is estimated using gpt-5 pricing.",
                "此会话没有 turn_context 模型元数据。费用按 gpt-5 价格估算。");
}
std::string modelsInThisSession() {
    return pick("Models in this session", "本会话使用的模型");
}
std::string untitledSubagent() {
    return pick("Untitled subagent", "未命名子代理");
}
std::string noUsageEventsRecorded() {
    return pick("No usage events recorded for this session", "该会话没有记录用量事件");
}

std::string columnTime() {
    return pick("Time", "时间");
}
std::string columnModel() {
    return pick("Model", "模型");
}
std::string columnTokens() {
    // The same literal in every language; pick is not called.
    return "Tokens";
}
std::string columnCost() {
    return pick("Cost", "金额");
}

std::string popoverCache() {
    return pick("Cache", "缓存");
}
std::string popoverHitRate() {
    return pick("Hit Rate", "命中率");
}
std::string popoverInput() {
    return pick("Input", "输入");
}
std::string popoverOutput() {
    return pick("Output", "输出");
}
std::string popoverReasoning() {
    return pick("Reasoning", "推理");
}
std::string popoverTotal() {
    return pick("Total", "总计");
}
// Its English text matches inferredCostHelp's while the two Chinese literals differ, so editing
// one does not change the other.
std::string popoverInferredWarning() {
    return pick("Cost is approximate — model was inferred (legacy session with no model metadata).",
                "计费金额仅供参考 — 模型由旧会话兜底推断（缺少模型元数据）。");
}

std::string inferredCostHelp() {
    return pick("Cost is approximate — model was inferred (legacy session with no model metadata).",
                "费用为估算值 — 模型为推断（旧会话无模型元数据）。");
}
std::string subagentsTitle() {
    return pick("Subagents", "子代理");
}
std::string subagentsHelp() {
    return pick("This session spawned subagent threads", "此会话生成了子代理线程");
}

} // namespace tb::SessionsTexts
