#include "core/l10n/SystemReason.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tb {
namespace {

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
    EXPECT_EQ(
        SystemReason::text(std::make_error_code(static_cast<std::errc>(c.code)), Language::simplifiedChinese),
        c.chinese);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemReasonTable,
    ::testing::Values(ReasonCase{ENOSPC, "No space left on device", "磁盘空间不足"},
                      ReasonCase{EACCES, "Permission denied", "没有权限"},
                      ReasonCase{EPERM, "Operation not permitted", "没有权限"},
                      ReasonCase{EROFS, "Read-only file system", "文件系统为只读"},
                      ReasonCase{ENOENT, "No such file or directory", "找不到该文件或文件夹"},
                      ReasonCase{ENETUNREACH, "Network is unreachable", "网络不可达"},
                      ReasonCase{ETIMEDOUT, "Connection timed out", "操作超时"},
                      ReasonCase{EBUSY, "Device or resource busy", "Device or resource busy"}));

} // namespace
} // namespace tb
