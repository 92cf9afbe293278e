#pragma once

#include <chrono>
#include <QString>
#include <string>

namespace tb::SettingsTexts {

// The Chinese text exactly when the active language is Simplified Chinese.
QString pick(const char* english, const char* chinese);
QString fromUtf8(const std::string& text);

// A short relative time ("5 min. ago"), in the active language's locale.
QString relativeTime(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

// "Could not register the login item: " / "无法注册登录项：" + reason.
QString launchAtLoginFailed(const std::string& reason);
// The settings file could not be read at start and was kept at `keptAs`.
QString settingsWereReset(const std::string& keptAs);

} // namespace tb::SettingsTexts
