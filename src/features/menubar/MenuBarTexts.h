/*
 * Holds the fixed texts of the popover and the tray help window as compile-time LocalizedText
 * pairs, English first and Simplified Chinese second, so a caller can take the half for the active
 * language. Texts that need arguments are composed elsewhere. The groups follow the popover from
 * the onboarding lock through normal content, the provider card, quota rows, the two provider
 * sections and scan status, and end with the help window.
 */
#pragma once

#include "features/shared/LocalizedText.h"

// The short texts of the popover and the tray help window. Composed texts
// with arguments come from L10n.
namespace tb::MenuBarTexts {

// The name is the same in both languages.
inline constexpr LocalizedText productName{"Tallybrook", "Tallybrook"};

// Onboarding lock.
inline constexpr LocalizedText setupNotFinished{"Setup not finished", "设置尚未完成"};
inline constexpr LocalizedText openSetup{"Open setup", "打开设置向导"};

// Normal content.
inline constexpr LocalizedText loading{"Loading…", "加载中…"};
// Shown when loading fails, as opposed to the loading placeholder above; refresh and refreshing
// are the idle and in-progress forms of one action.
inline constexpr LocalizedText loadFailed{"Couldn't load usage data", "无法加载用量数据"};
inline constexpr LocalizedText refresh{"Refresh", "刷新"};
inline constexpr LocalizedText refreshing{"Refreshing…", "刷新中…"};
inline constexpr LocalizedText quit{"Quit", "退出"};
inline constexpr LocalizedText openDashboard{"Open Dashboard", "打开仪表盘"};
inline constexpr LocalizedText settings{"Settings…", "设置…"};

// Provider card.
inline constexpr LocalizedText noDataYet{"no data yet", "暂无数据"};
// Explains the cost figure: it is priced at API list rates and is not the subscription charge.
inline constexpr LocalizedText apiEquivalentHelp{
    "What these tokens would have cost if billed at API list price. Not what you actually paid for your "
    "subscription.",
    "如果按 API 标价计费，这些 Token 会花掉的金额。并不是你订阅实际支付的费用。"};

// Quota rows.
inline constexpr LocalizedText fiveHour{"5-hour", "5 小时"};
// Titles of the quota rows; the Opus and Sonnet variants split the seven-day window by model
// family.
inline constexpr LocalizedText sevenDay{"7-day", "7 天"};
inline constexpr LocalizedText sevenDayOpus{"7-day · Opus", "7 天 · Opus"};
inline constexpr LocalizedText sevenDaySonnet{"7-day · Sonnet", "7 天 · Sonnet"};

// Codex section.
inline constexpr LocalizedText codexQADisabled{"Live Codex quotas are disabled in local QA",
                                               "本地 QA 已禁用 Codex 实时配额获取"};
// The sign-in note for live Codex quotas, beside the note for when local QA has them turned off.
inline constexpr LocalizedText codexSignIn{"Sign in via codex CLI to see live quotas",
                                           "通过 codex CLI 登录以查看实时配额"};

// Reset cards.
inline constexpr LocalizedText resetCards{"Reset cards", "主动重置卡"};
// Empty state of the reset-card list; the next text is for cards that exist but whose expiry could
// not be read.
inline constexpr LocalizedText noActiveCards{"No active cards", "无可用卡片"};
inline constexpr LocalizedText expirationsUnavailable{"Expiration times unavailable", "暂时无法读取过期时间"};

// Reset-card failures.
inline constexpr LocalizedText resetHintNoCredentials{"Reset cards need a signed-in Codex: run `codex login`",
                                                      "主动重置卡需要登录 Codex：请运行 `codex login`"};
// The reset-card failure hints cover no credentials, no history folder chosen, a rejected sign-in
// and a generic fallback whose full error is left to the hover text.
inline constexpr LocalizedText resetHintFolder{"Choose the Codex history folder in Settings to see reset cards",
                                               "请在设置中选择 Codex 历史目录以查看主动重置卡"};
inline constexpr LocalizedText resetHintRejected{"Codex sign-in rejected — re-run `codex login` to see reset cards",
                                                 "Codex 登录已失效，请重新运行 `codex login` 以查看主动重置卡"};
// The generic hint defers the details to the hover, so it stays short whatever the error says.
inline constexpr LocalizedText resetHintGeneric{"Reset cards unavailable (hover for details)",
                                                "主动重置卡暂不可用（悬停查看详情）"};

// Claude section.
inline constexpr LocalizedText noActivityInWindow{"No activity in current window", "当前窗口空闲"};
// Two empty states: no activity inside an existing window, versus no five-hour block at all.
inline constexpr LocalizedText noActiveBlock{"No active 5h block", "当前无活跃的 5 小时窗口"};
inline constexpr LocalizedText runClaudeSession{"Run a Claude Code session to start tracking",
                                                "运行 Claude Code 会话以开始跟踪"};
inline constexpr LocalizedText last7Days{"Last 7 days", "近 7 天"};
// The Claude section's hints mirror the reset-card ones: missing credentials, a token without the
// user:profile scope, a refused token, rate limiting and a generic fallback.
inline constexpr LocalizedText hintNoCredentials{
    "Sign in with `claude login`, or disable live quotas in Settings",
    "请运行 `claude login` 登录，或在设置中关闭实时配额"};
inline constexpr LocalizedText hintScope{"Claude token missing `user:profile` scope — re-run `claude login`",
                                         "Claude token 缺少 `user:profile` 权限 — 请重新运行 `claude login`"};
inline constexpr LocalizedText hintRejected{"Claude token rejected — re-run `claude login`",
                                            "Claude token 被拒绝，请重新运行 `claude login`"};
// The rate-limit hint says a retry happens automatically, so it asks nothing of the user.
inline constexpr LocalizedText hintRateLimited{
    "Anthropic rate-limited the /usage endpoint — backing off, will retry automatically",
    "Anthropic 对 /usage 接口限速了，已自动延迟下次轮询"};
inline constexpr LocalizedText hintGeneric{"Live Claude quotas unavailable (hover for details)",
                                           "实时 Claude 配额不可用（悬停查看详情）"};

// Scan status.
inline constexpr LocalizedText scanningHistory{"Scanning local history", "正在扫描本地记录"};

// Tray help window.
inline constexpr LocalizedText helpTitle{"Can't find Tallybrook's tray icon?",
                                         "找不到 Tallybrook 的托盘图标?"};
// The help window gives the likely causes in one paragraph, then a heading and the steps below it.
inline constexpr LocalizedText helpCause{
    "Your panel has no tray to show it — GNOME needs the AppIndicator extension — or the icon is tucked into "
    "the panel's overflow area, or the tray sits on another monitor.",
    "你的面板没有可以显示它的托盘——GNOME 需要 AppIndicator "
    "扩展——或者图标被收进了面板的溢出区域，或托盘在另一台"
    "显示器上。"};
inline constexpr LocalizedText helpHeading{"How to make it reappear:", "怎么让它重新出现："};
// The quoted extension name uses escaped ASCII quotes in English and full-width quotes in Chinese;
// the line splits in the Chinese text are only literal concatenation.
inline constexpr LocalizedText helpStep1{
    "On GNOME, install and turn on the AppIndicator extension (\"AppIndicator and KStatusNotifierItem "
    "Support\"), then log out and back in.",
    "在 GNOME 上，安装并启用 AppIndicator 扩展（“AppIndicator and KStatusNotifierItem "
    "Support”），然后注销并重新"
    "登录。"};
inline constexpr LocalizedText helpStep2{
    "No tray on your panel? Add the system tray (notification area) to the panel, or start a tray host.",
    "面板上没有托盘？把系统托盘（通知区域）添加到面板上，或启动一个托盘程序。"};
// Answers the several-monitors cause named in helpCause.
inline constexpr LocalizedText helpStep4{
    "Several monitors: the tray may sit on another monitor's panel — look there, or move the panel to this "
    "monitor.",
    "多台显示器：托盘可能在另一台显示器的面板上——去那里找找，或把面板移到这台显示器上。"};
// The two results of a re-check: still hidden, or back in the panel.
inline constexpr LocalizedText helpStillHidden{"Still not visible — check the tray and try again.",
                                               "还是看不到——检查一下托盘再试试。"};
// Drawn after the "checkmark.circle.fill" symbol: fonts here have no emoji.
inline constexpr LocalizedText helpVisible{"The icon is back in your panel.", "图标已经回到面板了。"};
// Reminds the user the window stays reachable without the tray.
inline constexpr LocalizedText helpTaskbarNote{"You can always open Tallybrook from its taskbar entry.",
                                               "你随时可以从任务栏条目打开 Tallybrook。"};
// Buttons of the help window; gotIt closes it through MenuBarWindowActions::closeWindow.
inline constexpr LocalizedText recheck{"Re-check", "重新检测"};
inline constexpr LocalizedText gotIt{"Got it", "知道了"};

} // namespace tb::MenuBarTexts
