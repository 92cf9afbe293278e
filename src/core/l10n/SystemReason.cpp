#include "core/l10n/SystemReason.h"

#include <cerrno>

namespace tb::SystemReason {

namespace {
// The Chinese words for the common reasons; English keeps the system's own.
const char* chineseWords(const std::error_condition& condition) {
    if (condition.category() != std::generic_category()) {
        return nullptr;
    }
    switch (condition.value()) {
    case ENOSPC:
    case EDQUOT:
        return "磁盘空间不足";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EROFS:
        return "文件系统为只读";
    case ENOENT:
        return "找不到该文件或文件夹";
    case ENOTDIR:
        return "路径中有一项不是文件夹";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "网络不可达";
    case ETIMEDOUT:
        return "操作超时";
    default:
        return nullptr;
    }
}
} // namespace

std::string text(const std::error_code& error, Language language) {
    if (language == Language::simplifiedChinese) {
        if (const char* words = chineseWords(error.default_error_condition())) {
            return words;
        }
    }
    return error.message();
}

std::string text(const std::error_code& error) {
    return text(error, ActiveLanguage::get());
}

std::string text(int errnoValue, Language language) {
    return text(std::error_code(errnoValue, std::generic_category()), language);
}

std::string text(int errnoValue) {
    return text(errnoValue, ActiveLanguage::get());
}

} // namespace tb::SystemReason
