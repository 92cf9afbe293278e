/*
 * Keeps each updater string as a LocalizedText pair, with English first and Simplified Chinese
 * second. Each is inline constexpr, so every file that includes this header shares one definition.
 */
#pragma once

#include "features/shared/LocalizedText.h"

// The update window's texts, English and Simplified Chinese.
namespace tb::UpdaterTexts {

inline constexpr LocalizedText windowTitle{"Update Available", "发现新版本"};
inline constexpr LocalizedText checking{"Checking for updates…", "正在检查更新…"};
inline constexpr LocalizedText notesLoading{"Loading release notes…", "正在加载更新说明…"};
inline constexpr LocalizedText noNotes{"No release notes were provided for this update.", "本次更新未提供更新说明。"};
inline constexpr LocalizedText downloading{"Downloading update…", "正在下载更新…"};
inline constexpr LocalizedText extracting{"Extracting update…", "正在解压更新…"};
inline constexpr LocalizedText ready{"Ready to install", "准备安装"};
inline constexpr LocalizedText installing{"Installing update…", "正在安装更新…"};
inline constexpr LocalizedText upToDate{"You're up to date!", "已是最新版本！"};
inline constexpr LocalizedText criticalBadge{"Critical Update", "重要更新"};
// These labels, through done, name the bar's buttons, whose ids are skip, later, install, cancel
// and done.
inline constexpr LocalizedText skip{"Skip This Version", "跳过此版本"};
inline constexpr LocalizedText later{"Later", "稍后提醒"};
inline constexpr LocalizedText installUpdate{"Install Update", "安装更新"};
inline constexpr LocalizedText installAndRelaunch{"Install & Relaunch", "安装并重新启动"};
inline constexpr LocalizedText cancel{"Cancel", "取消"};
// Besides later, cancel and done are the buttons that Escape may press, depending on the phase.
inline constexpr LocalizedText done{"Done", "完成"};
// Why the preview's release-notes file cannot be shown, after its path.
inline constexpr LocalizedText notRegularFile{"not a regular file", "不是普通文件"};
// Like the line above, this reason follows a path, so it stays lowercase and has no closing
// punctuation.
inline constexpr LocalizedText largerThanOneMiB{"larger than 1 MiB", "大于 1 MiB"};
inline constexpr LocalizedText notUtf8{"not valid UTF-8 text", "不是有效的 UTF-8 文本"};

} // namespace tb::UpdaterTexts
