/*
 * Checks the localized wording of failure reasons. It covers raw errno values and std::error_code
 * first, then the program's own Reason values with an HTTP status argument. Each parameterized row
 * runs through every overload in both languages.
 */
#include "core/l10n/SystemReason.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tb {
namespace {

// code is an errno value; english and chinese are the exact strings each language must produce for
// it.
struct ReasonCase {
    int code;
    const char* english;
    const char* chinese;
};

class SystemReasonTable : public ::testing::TestWithParam<ReasonCase> {};

// English keeps the system's words; Chinese has its own for the common
// reasons and the system's for the rest.
TEST_P(SystemReasonTable, SaysTheReasonInEachLanguage) {
    const auto& c = GetParam();
    EXPECT_EQ(SystemReason::text(c.code, Language::english), c.english);
    EXPECT_EQ(SystemReason::text(c.code, Language::simplifiedChinese), c.chinese);
    // The same number wrapped as a std::error_code in the generic category must give the same
    // Chinese text as the bare int.
    EXPECT_EQ(
        SystemReason::text(std::make_error_code(static_cast<std::errc>(c.code)), Language::simplifiedChinese),
        c.chinese);
}

// Several codes share one Chinese text: EACCES and EPERM both read as no permission, and
// ENETUNREACH and EHOSTUNREACH both as network unreachable. EBUSY has no Chinese wording of its
// own, so its row expects the system's English words in both columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemReasonTable,
    ::testing::Values(ReasonCase{ENOSPC, "No space left on device", "磁盘空间不足"},
                      ReasonCase{EACCES, "Permission denied", "没有权限"},
                      ReasonCase{EPERM, "Operation not permitted", "没有权限"},
                      ReasonCase{EROFS, "Read-only file system", "文件系统为只读"},
                      ReasonCase{ENOENT, "No such file or directory", "找不到该文件或文件夹"},
                      ReasonCase{ENETUNREACH, "Network is unreachable", "网络不可达"},
                      ReasonCase{ETIMEDOUT, "Connection timed out", "操作超时"},
                      ReasonCase{ECONNREFUSED, "Connection refused", "服务器拒绝了连接"},
                      ReasonCase{ECONNRESET, "Connection reset by peer", "连接被中断"},
                      ReasonCase{EHOSTUNREACH, "No route to host", "网络不可达"},
                      ReasonCase{EBUSY, "Device or resource busy", "Device or resource busy"}));

struct TableCase {
    SystemReason::Reason reason;
    const char* english;
    const char* chinese;
};

class ReasonTable : public ::testing::TestWithParam<TableCase> {};

// The one table that every file and network reason shown to a user goes
// through: its own words in each language, never a host, a path or a code
// of the library's.
TEST_P(ReasonTable, EveryReasonHasItsWordsInBothLanguages) {
    const auto& c = GetParam();
    // 503 is passed for every reason, but only httpStatus shows it. The other rows prove their
    // text ignores the number.
    EXPECT_EQ(SystemReason::text(c.reason, Language::english, 503), c.english);
    EXPECT_EQ(SystemReason::text(c.reason, Language::simplifiedChinese, 503), c.chinese);
}

using R = SystemReason::Reason;
// These English texts are lower-case phrases without a final full stop, unlike the errno rows,
// which keep the system's capitalised messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonTable,
    ::testing::Values(TableCase{R::timedOut, "the operation timed out", "操作超时"},
                      TableCase{R::connectionRefused, "the server refused the connection", "服务器拒绝了连接"},
                      TableCase{R::connectionReset, "the connection was cut off", "连接被中断"},
                      TableCase{R::networkUnreachable, "the network cannot be reached", "网络不可达"},
                      TableCase{R::hostNotFound, "the server could not be found", "找不到服务器"},
                      TableCase{R::secureConnectionFailed, "a secure connection could not be made",
                                "无法建立安全连接"},
                      TableCase{R::httpStatus, "the server answered 503", "服务器返回 503"},
                      TableCase{R::fileMissing, "the file or folder does not exist", "找不到该文件或文件夹"},
                      TableCase{R::permissionDenied, "permission was denied", "没有权限"},
                      TableCase{R::diskFull, "the disk is full", "磁盘空间不足"},
                      TableCase{R::readOnlyFileSystem, "the file system is read-only", "文件系统为只读"},
                      TableCase{R::notAFolder, "a part of the path is not a folder", "路径中有一项不是文件夹"},
                      TableCase{R::networkFailure, "a network error occurred", "网络出错"}));

} // namespace
} // namespace tb
