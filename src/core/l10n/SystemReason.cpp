/*
 * Turns a failure reason into a phrase a user reads in English or Simplified Chinese, and maps
 * system error codes onto that table. The error-code overloads go through reasonOf, which
 * recognises only generic-category conditions. In English they always return the system's own
 * message; in Chinese they use the table's words when reasonOf finds a reason, else the system
 * message. Overloads without a language read the active language once.
 */
#include "core/l10n/SystemReason.h"

#include <cerrno>

namespace tb::SystemReason {

std::string text(Reason reason, Language language, int httpStatus) {
    const bool zh = language == Language::simplifiedChinese;
    switch (reason) {
    case Reason::timedOut:
        return zh ? "操作超时" : "the operation timed out";
    case Reason::connectionRefused:
        return zh ? "服务器拒绝了连接" : "the server refused the connection";
    case Reason::connectionReset:
        return zh ? "连接被中断" : "the connection was cut off";
    case Reason::networkUnreachable:
        return zh ? "网络不可达" : "the network cannot be reached";
    case Reason::hostNotFound:
        return zh ? "找不到服务器" : "the server could not be found";
    case Reason::secureConnectionFailed:
        return zh ? "无法建立安全连接" : "a secure connection could not be made";
    // Only this case uses httpStatus: 503 gives "the server answered 503".
    case Reason::httpStatus:
        return (zh ? "服务器返回 " : "the server answered ") + std::to_string(httpStatus);
    case Reason::fileMissing:
        return zh ? "找不到该文件或文件夹" : "the file or folder does not exist";
    case Reason::permissionDenied:
        return zh ? "没有权限" : "permission was denied";
    case Reason::diskFull:
        return zh ? "磁盘空间不足" : "the disk is full";
    case Reason::readOnlyFileSystem:
        return zh ? "文件系统为只读" : "the file system is read-only";
    case Reason::notAFolder:
        return zh ? "路径中有一项不是文件夹" : "a part of the path is not a folder";
    case Reason::networkFailure:
        return zh ? "网络出错" : "a network error occurred";
    }
    // Reached only for a value outside the enumerators, which gives an empty text.
    return {};
}

std::string text(Reason reason) {
    return text(reason, ActiveLanguage::get());
}

std::optional<Reason> reasonOf(const std::error_code& error) {
    // The default condition maps a system-category errno to the generic category, so codes from
    // either category are matched against the errno values below.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() != std::generic_category()) {
        return std::nullopt;
    }
    switch (condition.value()) {
    // Over-quota counts as a full disk and EPERM as EACCES; errno values not listed here give no
    // reason.
    case ENOSPC:
    case EDQUOT:
        return Reason::diskFull;
    case EACCES:
    case EPERM:
        return Reason::permissionDenied;
    case EROFS:
        return Reason::readOnlyFileSystem;
    case ENOENT:
        return Reason::fileMissing;
    case ENOTDIR:
        return Reason::notAFolder;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return Reason::networkUnreachable;
    case ETIMEDOUT:
        return Reason::timedOut;
    case ECONNREFUSED:
        return Reason::connectionRefused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return Reason::connectionReset;
    default:
        return std::nullopt;
    }
}

std::string text(const std::error_code& error, Language language) {
    // English never consults the table: a reason such as ENOENT still returns the system's
    // message.
    if (language == Language::simplifiedChinese) {
        if (const auto reason = reasonOf(error)) {
            return text(*reason, language);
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
