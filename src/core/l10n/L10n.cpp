/*
 * Builds user-facing texts in English or simplified Chinese. Public functions read the active
 * language through chinese() and assemble their text from fixed pieces and their arguments. They
 * use join for plain pieces and a small printf-like format for numbers. Numbers go through
 * std::to_chars, so the output does not depend on the process locale. Compact token counts go
 * through an ICU number formatter; its locale comes from the token-format setting, or from the
 * language when no settings domain is given.
 */
#include "core/l10n/L10n.h"

#include "core/env/SettingsDomain.h"
#include "core/l10n/Language.h"
#include "core/l10n/TokenFormatLocale.h"

#include <charconv>
#include <initializer_list>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace tb::L10n {
namespace {

// Joined into the texts wherever they name the application, in both languages.
constexpr std::string_view productName = "Tallybrook";

// The single read of the active language that each text makes.
bool chinese() {
    return ActiveLanguage::get() == Language::simplifiedChinese;
}

// Sums the piece lengths first so the result is allocated once, then copies the pieces in order
// with no separator.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto piece : pieces) {
        size += piece.size();
    }
    std::string text;
    text.reserve(size);
    for (auto piece : pieces) {
        text.append(piece);
    }
    return text;
}

// Plain base-10 digits with a leading minus for negatives and no grouping, the same in both
// languages.
std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

// Fixed-point digits with a point, independent of LC_NUMERIC (which Qt sets
// from the environment at start-up). Rounds exactly as printf's "%.Nf" does.
std::string fixed(double value, int precision, bool explicitPlus) {
    char buffer[400]; // the largest double with a few decimals needs about 320
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // to_chars fails only when the buffer is too small; the caller then gets an empty string, not
    // partial digits. Infinity and NaN come out as text such as 'inf' and 'nan'.
    if (error != std::errc()) {
        return {};
    }
    std::string text(buffer, end);
    // The plus goes before any result that does not start with a minus, so 0 gets one too, while
    // -0.0 keeps its minus. For example, 3.14159 with precision 2 and a plus gives '+3.14'.
    if (explicitPlus && text.front() != '-') {
        text.insert(text.begin(), '+');
    }
    return text;
}

// One argument of a printf-style format: a number for "%f" pieces, a text for "%@".
struct FormatArgument {
    // Both constructors are implicit, so a braced list mixing doubles and string views can be
    // passed straight to format.
    FormatArgument(double value) : number(value) {}
    FormatArgument(std::string_view value) : text(value), isText(true) {}
    double number = 0;
    // A view, so the text it points at must stay alive until format returns; callers pass
    // literals, parameters or a local string.
    std::string_view text;
    bool isText = false;
};

// The subset of printf that the texts use: "%%", "%@", and "%f" with an
// optional "+" flag and precision. Formats are this file's own constants.
std::string format(std::string_view pattern, std::initializer_list<FormatArgument> arguments) {
    std::string text;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' at the very end of the pattern is copied through.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            text.push_back(pattern[i]);
            continue;
        }
        ++i;
        if (pattern[i] == '%') {
            text.push_back('%');
            continue;
        }
        // Running out of arguments ends formatting altogether: the rest of the pattern, plain
        // characters included, is dropped.
        if (next == arguments.end()) {
            break;
        }
        const FormatArgument& argument = *next++;
        // A number passed for '%@' inserts nothing, since its text member is empty.
        if (pattern[i] == '@') {
            text.append(argument.text);
            continue;
        }
        bool plus = false;
        // Six decimals when no precision is given, as in printf.
        int precision = 6;
        if (pattern[i] == '+') {
            plus = true;
            ++i;
        }
        // The digits after '.' build the precision, with a bare '.' meaning 0, and i is then moved
        // onto the conversion letter. Tracing '%+.1f' with 2.345: '+' sets plus, '.1' sets
        // precision 1, and 'f' appends '+2.3'.
        if (i < pattern.size() && pattern[i] == '.') {
            precision = 0;
            while (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
                precision = precision * 10 + (pattern[++i] - '0');
            }
            ++i;
        }
        // Any other letter, or a text argument in an 'f' slot, uses up the argument and writes
        // nothing.
        if (i < pattern.size() && pattern[i] == 'f' && !argument.isText) {
            text.append(fixed(argument.number, precision, plus));
        }
    }
    return text;
}

// The sign piece of the delta texts: a value of 0 or more gets a "+", a
// negative one brings its own minus sign through the number format.
std::string_view signOf(double value) {
    return value >= 0 ? "+" : "";
}
// Minus zero would print as "+-0" next to its sign piece; it is zero.
double withoutMinusZero(double value) {
    // Adding +0.0 turns -0.0 into +0.0 and leaves every other value as it was. signOf and the
    // printed number then agree: -0.0 gives '+' and '0', read as '+0'.
    return value + 0.0;
}

// Thousands and millions abbreviated, in the token-format locale.
// Without a settings domain the locale follows the language.
std::string formatCompact(double value, const SettingsDomain* domain, bool zh) {
    // The language sets the locale code used without a domain and is what the token-format setting
    // is resolved against with one.
    const Language language = zh ? Language::simplifiedChinese : Language::english;
    const std::string locale = domain ? tokenFormatLocaleNonisolated(*domain, language) : code(language);
    UErrorCode status = U_ZERO_ERROR;
    // The compact short notation abbreviates by the locale's own rules; in English 1234567 becomes
    // '1.2M'.
    const icu::UnicodeString formatted = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                                             .notation(icu::number::Notation::compactShort())
                                             .formatDouble(value, status)
                                             .toString(status);
    // On an ICU failure the value is printed as a whole number instead, so a finite value never
    // yields empty text.
    if (U_FAILURE(status)) {
        return fixed(value, 0, false);
    }
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

// Every window other than last30d gets the seven-day label.
std::string_view windowLabel(HeadlineWindow window, bool zh) {
    if (window == HeadlineWindow::last30d) {
        return zh ? "近 30 天" : "Last 30 days";
    }
    return zh ? "近 7 天" : "Last 7 days";
}

// An empty string counts as missing, so the update badge texts fall back to their wording without
// a version.
bool hasText(const std::optional<std::string>& value) {
    return value && !value->empty();
}

} // namespace

// Counts and numbers.

std::string activityStreakDays(std::int64_t n) {
    const bool zh = chinese();
    // Each count text writes the number in plain digits and adds a unit. The Chinese forms put a
    // space before the unit, and the English cooldownSeconds attaches 's' with none.
    return join({decimal(n), zh ? " 天" : " days"});
}

std::string cooldownSeconds(std::int64_t n) {
    const bool zh = chinese();
    return join({decimal(n), zh ? " 秒" : "s"});
}

std::string minutesShort(std::int64_t n) {
    const bool zh = chinese();
    return join({decimal(n), zh ? " 分钟" : " min"});
}

std::string cooldownMinutes(std::int64_t n) {
    // Shares minutesShort's wording, so a change to one changes both.
    return minutesShort(n);
}

std::string providerSessionCount(std::int64_t n) {
    const bool zh = chinese();
    return join({decimal(n), zh ? " 会话" : " sessions"});
}

std::string eventsCount(std::int64_t n) {
    const bool zh = chinese();
    return join({decimal(n), zh ? " 事件" : " events"});
}

std::string evShort(std::int64_t n) {
    const bool zh = chinese();
    return join({decimal(n), zh ? " 事件" : " ev"});
}

std::string subagentsCount(std::int64_t n) {
    const bool zh = chinese();
    // The Chinese forms use full-width parentheses around the count.
    return zh ? join({"子代理（", decimal(n), "）"}) : join({"Subagents (", decimal(n), ")"});
}

std::string eventsTimelineCount(std::int64_t n) {
    const bool zh = chinese();
    return zh ? join({"事件（", decimal(n), "）"}) : join({"Events (", decimal(n), ")"});
}

std::string sessionsOnDay(std::int64_t n) {
    const bool zh = chinese();
    return zh ? join({"当日会话（", decimal(n), "）"}) : join({"Sessions on this day (", decimal(n), ")"});
}

std::string codexResetCardsAvailable(std::int64_t n) {
    const bool zh = chinese();
    return zh ? join({"剩余 ", decimal(n), " 次"}) : join({decimal(n), " available"});
}

std::string litellmUpdated(std::int64_t n) {
    const bool zh = chinese();
    if (zh) {
        return join({"已通过 LiteLLM 更新 ", decimal(n), " 个模型。"});
    }
    // English picks the plural by n: only 1 gives 'model', and 0 gives 'models'.
    return join({"Updated ", decimal(n), " model", n == 1 ? "" : "s", " from LiteLLM."});
}

std::string scanProgressSummary(std::int64_t completed, std::int64_t total) {
    const bool zh = chinese();
    // A total below 1 is taken as unknown, and only the completed count is shown: (3, 0) gives '3
    // files processed', while (3, 10) gives '3/10 files processed'.
    if (total < 1) {
        return zh ? join({"已处理 ", decimal(completed), " 个文件"})
                  : join({decimal(completed), " files processed"});
    }
    return zh ? join({"已处理 ", decimal(completed), "/", decimal(total), " 个文件"})
              : join({decimal(completed), "/", decimal(total), " files processed"});
}

std::string exportedEventsTo(std::int64_t n, std::string_view fileName) {
    const bool zh = chinese();
    return zh ? join({"已将 ", decimal(n), " 个事件导出至 ", fileName})
              : join({"Exported ", decimal(n), " events to ", fileName});
}

// Pace and quota.

std::string paceDeficitRunsOut(std::int64_t percent, std::string_view eta) {
    const bool zh = chinese();
    // eta comes preformatted and is placed as given; the two languages put it at different
    // positions in the sentence.
    return zh ? join({"超出节奏 ", decimal(percent), "% · 预计 ", eta, "后耗尽"})
              : join({decimal(percent), "% in deficit · Runs out in ", eta});
}

std::string paceDeficit(std::int64_t percent) {
    const bool zh = chinese();
    return zh ? join({"超出节奏 ", decimal(percent), "%"}) : join({decimal(percent), "% in deficit"});
}

std::string paceReserve(std::int64_t percent) {
    const bool zh = chinese();
    return zh ? join({"慢于节奏 ", decimal(percent), "%"}) : join({decimal(percent), "% in reserve"});
}

std::string fiveHBlockState(bool active) {
    const bool zh = chinese();
    // active only chooses the 'active' or 'last' ending; the rest of the label is the same.
    if (active) {
        return zh ? "5 小时窗口 · 活跃" : "5h block · active";
    }
    return zh ? "5 小时窗口 · 上次" : "5h block · last";
}

// Texts around prepared pieces.

namespace {
// A back-off notice, followed by when the reading shown was taken.
std::string withLastUpdated(std::string text, const std::optional<std::string>& lastUpdated, bool zh) {
    // Nothing is appended without a reading time; the time text is inserted as the caller
    // formatted it.
    if (lastUpdated) {
        text += zh ? " · 上次更新 " : " · updated ";
        text += *lastUpdated;
    }
    return text;
}
} // namespace

std::string claudeRateLimitedRetryIn(std::string_view t, const std::optional<std::string>& lastUpdated) {
    const bool zh = chinese();
    // t is a preformatted duration; the notice then gains the reading time through withLastUpdated
    // in the same language.
    return withLastUpdated(zh ? join({"Claude live quota 接口被限速，约 ", t, "后重试"})
                              : join({"Claude live quota API rate limited, retry in ", t}),
                           lastUpdated, zh);
}

std::string codexRateLimitedUntil(std::string_view until, const std::optional<std::string>& lastUpdated) {
    const bool zh = chinese();
    return withLastUpdated(zh ? join({"Codex 实时配额读取被限速，将于 ", until, " 重试"})
                              : join({"Codex live quota reads are rate limited; next try at ", until}),
                           lastUpdated, zh);
}

// ago is placed as given, with no separator added after it.
std::string codexReadingAge(std::string_view ago) {
    return chinese() ? join({"Codex 实时配额读取于 ", ago}) : join({"Codex live quotas last read ", ago});
}

std::string codexResetCardsNextExpires(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({"最近 ", t, " 过期"}) : join({"Next expires ", t});
}

std::string codexResetCardsHelp(std::string_view list) {
    const bool zh = chinese();
    // list goes after a newline as one block, already formatted by the caller.
    return join({zh ? "可用主动重置卡过期时间：\n" : "Available reset-card expirations:\n", list});
}

std::string headlineTokensSuffix(std::string_view x) {
    const bool zh = chinese();
    // Opens with a middle dot so the text can follow another headline piece directly.
    return join({"· ", x, zh ? " Token" : " tokens"});
}

std::string tokensCount(std::string_view x) {
    const bool zh = chinese();
    return join({x, zh ? " Token" : " tokens"});
}

std::string scanCurrentFile(std::string_view name) {
    const bool zh = chinese();
    return join({zh ? "当前文件：" : "Current file: ", name});
}

std::string minutesLeft(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({"· 剩余 ", t}) : join({"· ", t, " left"});
}

std::string resetsRelative(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({t, "重置"}) : join({"Resets ", t});
}

std::string forecastResetsIn(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({t, "后重置"}) : join({"resets in ", t});
}

std::string forecastHits100In(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({"~", t, "将达 100%"}) : join({"hits 100% in ~", t});
}

std::string forecastRunsOutIn(std::string_view t) {
    const bool zh = chinese();
    return zh ? join({"~", t, "后耗尽"}) : join({"runs out in ~", t});
}

std::string trendsTodayShort(std::string_view x) {
    const bool zh = chinese();
    return join({zh ? "今日 " : "Today ", x});
}

std::string trends7dShort(std::string_view x) {
    const bool zh = chinese();
    return join({zh ? "近 7 天 " : "7d ", x});
}

std::string trends30dShort(std::string_view x) {
    const bool zh = chinese();
    return join({zh ? "近 30 天 " : "30d ", x});
}

std::string lastRefreshed(std::string_view t) {
    const bool zh = chinese();
    return join({zh ? "上次刷新 " : "Last refreshed ", t});
}

std::string litellmRefreshFailed(std::string_view msg) {
    const bool zh = chinese();
    return join({zh ? "LiteLLM 刷新失败：" : "LiteLLM refresh failed: ", msg});
}

std::string priceListNotFetched(std::string_view reason, std::string_view retryAt) {
    if (chinese()) {
        // reason and retryAt are inserted verbatim inside the sentence; neither is checked or
        // reformatted here.
        return join({"无法获取 LiteLLM 价格表（", reason, "），将于 ", retryAt, " 再试。"});
    }
    return join({"The LiteLLM price list could not be fetched (", reason, "). It is tried again at ", retryAt,
                 "."});
}

std::string priceListUnreadable() {
    return chinese() ? "收到的内容不是可读的价格表" : "what came back is not a readable price list";
}

std::string exportFailed(std::string_view msg) {
    const bool zh = chinese();
    return join({zh ? "导出失败：" : "Export failed: ", msg});
}

std::string historyFolderAuthorizationFailed(std::string_view msg) {
    const bool zh = chinese();
    return join({zh ? "目录授权失败：" : "Folder authorization failed: ", msg});
}

std::string databaseDiskFull(std::string_view dataFolder) {
    if (chinese()) {
        // dataFolder is shown exactly as given, inside the sentence in both languages.
        return join(
            {"数据文件夹 ", dataFolder,
             " 所在的磁盘已满，新的用量没有被保存。请在该磁盘上腾出空间，下次扫描会补上未保存的用量。"});
    }
    return join({"The disk holding the data folder ", dataFolder,
                 " is full, so new usage is not being saved. Free some space on that disk; the next scan "
                 "saves what was missed."});
}

namespace {

// Each enumerator has its own phrase; the empty string after the switch covers a value outside
// them.
const char* storageFailureReason(StorageFailureReason reason, bool zh) {
    switch (reason) {
    case StorageFailureReason::ioError:
        return zh ? "磁盘读写出错" : "the disk reported a read or write error";
    case StorageFailureReason::readOnly:
        return zh ? "数据库变成了只读" : "the database has become read-only";
    case StorageFailureReason::cannotOpen:
        return zh ? "数据库文件无法打开" : "the database file cannot be opened";
    case StorageFailureReason::permission:
        return zh ? "没有写入权限" : "permission was denied";
    }
    return "";
}

} // namespace

std::string databaseWriteFailed(std::string_view dataFolder, StorageFailureReason reason) {
    if (chinese()) {
        return join(
            {productName, " 无法写入数据文件夹 ", dataFolder, "（", storageFailureReason(reason, true),
             "），新的用量没有被保存。请检查该磁盘和文件夹是否可用、可写，下次扫描会补上未保存的用量。"});
    }
    return join({productName, " can't save to its data folder ", dataFolder, " (",
                 storageFailureReason(reason, false),
                 "), so new usage is not being saved. Check that the disk and the folder can be written; the "
                 "next scan saves what was missed."});
}

std::string databaseDamaged(std::string_view file, bool notADatabase, std::string_view detail) {
    // The two languages use different arguments. The Chinese text picks one of two fixed reasons
    // by notADatabase, and the English one shows detail, so each ignores the other argument.
    if (chinese()) {
        return join({"数据库文件 ", file, " 已损坏（", notADatabase ? "它已不是数据库文件" : "文件内容有误",
                     "），不再向其写入。请退出并重新打开 ", productName,
                     "，它会把该文件移到一旁并从会话日志重新建立数据库。"});
    }
    return join({"The database file ", file, " is damaged (", detail,
                 "); nothing more is written to it. Quit and reopen ", productName,
                 " to set it aside and rebuild it from the session logs."});
}

std::string databaseSetAside(std::string_view keptAs) {
    if (chinese()) {
        // keptAs is shown unchanged at the end of the sentence.
        return join({"数据库已损坏，", productName, " 已从代理日志重新建立了数据库。损坏的文件保留为 ",
                     keptAs, "。"});
    }
    return join({"The database was damaged, so ", productName,
                 " built a new one from the agents' logs. The damaged file was kept as ", keptAs, "."});
}

namespace {

// What could not be written, as the lead of the system's words for it.
const char* unwritablePart(UnwritablePart part, bool zh) {
    // A part other than file or folder adds no lead, leaving only the detail inside the
    // parentheses.
    if (zh) {
        return part == UnwritablePart::file ? "文件不可写：" : part == UnwritablePart::folder ? "所在文件夹不可写：" : "";
    }
    return part == UnwritablePart::file     ? "the file can't be written: "
           : part == UnwritablePart::folder ? "its folder can't be written: "
                                            : "";
}

} // namespace

std::string databaseCannotBeWritten(std::string_view path, UnwritablePart part, std::string_view detail,
                                    UnwritableDatabase kind) {
    if (chinese()) {
        const char* what = unwritablePart(part, true);
        // Only a -wal file that needs its index and an earlier schema add an explanatory sentence;
        // any other kind adds nothing.
        const char* why =
            kind == UnwritableDatabase::walNeedsIndex
                ? "它的 -wal 文件含有只有在能创建索引（-shm）的地方才能读取的更改，所以也无法显示它的数据。"
            : kind == UnwritableDatabase::earlierSchema ? "它由较早的版本写入，必须先更新才能显示它的数据。"
                                                        : "";
        return join({"无法写入数据库文件 ", path, "（", what, detail, "）。", why,
                     "请确认该文件及其文件夹属于你且可写。"});
    }
    const char* what = unwritablePart(part, false);
    // Each English explanation starts with a space because it follows the closing '.' directly;
    // the empty case adds nothing.
    const char* why =
        kind == UnwritableDatabase::walNeedsIndex
            ? " Its -wal file holds changes that can only be read where its index (-shm) can be made, "
              "so its figures cannot be shown either."
        : kind == UnwritableDatabase::earlierSchema
            ? " It was written by an earlier version and must be updated before its figures can be "
              "shown."
            : "";
    return join({"Can't write to the database file ", path, " (", what, detail, ").", why,
                 " Make sure it and its folder belong to you and can be written."});
}

std::string databaseReadOnly(std::string_view path, UnwritablePart part, std::string_view detail) {
    if (chinese()) {
        // Shares the lead and detail pieces with databaseCannotBeWritten but has one fixed
        // explanation: the stored figures stay visible while imports stop.
        return join({"数据库为只读：无法写入 ", path, "（", unwritablePart(part, true), detail, "）。",
                     "显示的是已存储的数据，新的用量不会被导入。请确认该文件及其文件夹属于你且可写，然后重新打开 ",
                     productName, "。"});
    }
    return join({"The database is read-only: ", productName, " can't write to ", path, " (",
                 unwritablePart(part, false), detail, "). The stored figures are shown, but new usage is not imported. ",
                 "Make sure the file and its folder belong to you and can be written, then reopen ", productName,
                 "."});
}

std::string databaseFolderUnavailable(std::string_view folder, std::string_view detail) {
    if (chinese()) {
        // detail is placed in parentheses as given.
        return join({productName, " 无法创建数据文件夹 ", folder, "（", detail,
                     "）。没有它就无法保存用量。请确认其上级文件夹属于你且可写，然后重新打开 ", productName, "。"});
    }
    return join({productName, " can't make its data folder ", folder, " (", detail,
                 "), so no usage can be saved. Make sure the folder above it belongs to you and can be written, "
                 "then reopen ", productName, "."});
}

std::string updateVersionAvailable(std::string_view v) {
    const bool zh = chinese();
    // v is placed as the caller passes it, after the product name.
    return join({productName, " ", v, zh ? " 可供更新" : " is available"});
}

std::string updateCurrentVersion(std::string_view v) {
    const bool zh = chinese();
    return join({zh ? "当前版本：" : "Current version: ", v});
}

std::string updateBadgeTitle(const std::optional<std::string>& v) {
    const bool zh = chinese();
    if (!hasText(v)) {
        return zh ? "有可用更新" : "Update available";
    }
    return join({zh ? "更新到 " : "Update to ", *v});
}

std::string updateBadgeHelp(const std::optional<std::string>& v) {
    const bool zh = chinese();
    if (!hasText(v)) {
        return zh ? "安装可用更新" : "Install the available update";
    }
    // With a version, the English text names the product and then the version after 'Install'.
    return join({zh ? "安装 " : "Install ", productName, " ", *v});
}

// Headline window.

std::string headlineWindowLabel(HeadlineWindow window) {
    // windowLabel returns a view of a literal, copied here into an owned string.
    return std::string(windowLabel(window, chinese()));
}

std::string headlineApiEquivalent(HeadlineWindow window) {
    const bool zh = chinese();
    // The window label and its suffix are joined with a middle dot.
    return join({windowLabel(window, zh), zh ? " · 按 API 计费" : " · API equivalent"});
}

std::string dashboardHeadlineStatline(HeadlineWindow window, std::string_view usd, std::string_view tokens,
                                      std::int64_t sessions) {
    const bool zh = chinese();
    // The cost and token amounts arrive preformatted; only the session count is turned into digits
    // here.
    return join({windowLabel(window, zh), " · ", usd, " · ", tokens, zh ? " Token · " : " tokens · ",
                 decimal(sessions), zh ? " 会话" : " sessions"});
}

std::string dashboardHeadlineStatlineEmpty(HeadlineWindow window) {
    const bool zh = chinese();
    return join({windowLabel(window, zh), zh ? " · 暂无使用记录" : " · no usage yet"});
}

// Formatted numbers.

std::string burnPerHour(double dollarsPerHour) {
    const bool zh = chinese();
    // '%.2f' rounds to two decimals, so 3.456 gives '· $3.46/h' in English.
    return format(zh ? "· $%.2f/小时" : "· $%.2f/h", {dollarsPerHour});
}

namespace {
std::string forecastPaceClaudeIn(double costPerHr, double tokensPerMin,
                                 const SettingsDomain* tokenFormatDomain) {
    const bool zh = chinese();
    // compact must outlive the format call, since the argument built from it is only a view.
    const std::string compact = formatCompact(tokensPerMin, tokenFormatDomain, zh);
    return format(zh ? "节奏 ~$%.2f/小时 · ~%@ Token/分" : "Pace ~$%.2f/hr · ~%@ tok/min",
                  {costPerHr, std::string_view(compact)});
}
} // namespace

std::string forecastPaceClaude(double costPerHr, double tokensPerMin) {
    // Reads the application settings domain; if get() yields null, the locale follows the language
    // instead.
    return forecastPaceClaudeIn(costPerHr, tokensPerMin, SettingsDomain::application().get());
}

std::string forecastPaceClaude(double costPerHr, double tokensPerMin,
                               const SettingsDomain& tokenFormatDomain) {
    return forecastPaceClaudeIn(costPerHr, tokensPerMin, &tokenFormatDomain);
}

std::string forecastPaceCodex(double percentPerHr) {
    const bool zh = chinese();
    // '%+.1f' always shows a sign, and '%%' gives a literal percent: 2.04 gives '+2.0%', and -0.5
    // gives '-0.5%'.
    return format(zh ? "节奏 ~%+.1f%%/小时" : "Pace ~%+.1f%%/hr", {percentPerHr});
}

std::string trendsDeltaPriorMonth(double percent) {
    const bool zh = chinese();
    // Minus zero is removed before signOf and the number read the value, so both see the same
    // sign: 12.4 gives '+12%', and -3.0 gives '-3%'.
    percent = withoutMinusZero(percent);
    return format(zh ? "（环比近 30 天 %@%.0f%%）" : "(Δ vs prior 30d %@%.0f%%)", {signOf(percent), percent});
}

std::string compositionInsightWithDelta(std::string_view model, double percent, double pp) {
    const bool zh = chinese();
    // Only pp gets a sign piece; percent is a share printed without one.
    pp = withoutMinusZero(pp);
    return format(zh ? "%@ 占花费 %.0f%%，环比 %@%.0fpp" : "%@ = %.0f%% of spend, %@%.0fpp vs prior 30d",
                  {model, percent, signOf(pp), pp});
}

std::string compositionInsightFlat(std::string_view model, double percent) {
    const bool zh = chinese();
    // The flat variant has no comparison, so neither a sign piece nor minus-zero handling is
    // needed.
    return format(zh ? "%@ 近 30 天占花费 %.0f%%" : "%@ = %.0f%% of spend over the last 30 days",
                  {model, percent});
}

// Help paragraphs.
//
// These name the Linux facilities the program actually uses wherever a macOS
// application would name its own, and change nothing else:
//   macOS login item         -> login item of your desktop session / 桌面会话的登录项
//   Keychain                 -> keyring / 密钥环
//   Dock icon                -> taskbar entry / 任务栏条目
//   Cmd+Tab                  -> Alt+Tab (the desktop's window switcher)
//   App Store build          -> store (sandboxed) build / 应用商店（沙盒）版本
//   menu bar / menu-bar icon -> panel / tray icon (面板 / 托盘图标)
//   macOS user               -> user account / 用户账户
//   security-scoped bookmark -> folder bookmark / 目录书签
// The dashboard's hidden-icon hint and empty state name the tray likewise.
// The notch and the menu-bar managers Bartender and Ice do not exist on Linux;
// the two texts that blamed them name the Linux causes instead: no tray host,
// GNOME without the AppIndicator extension, a panel's overflow area.

std::string menuBarHiddenHintTitle() {
    return chinese() ? "托盘图标可能被隐藏" : "Tray icon may be hidden";
}

std::string dashboardEmptyScanLine() {
    // The word Scan is left untranslated in the Chinese text too.
    return chinese() ? "在面板托盘中点击 Scan 以导入会话。"
                     : "Click Scan in the panel's tray to import sessions.";
}

std::string menuBarHiddenHintBody() {
    const bool zh = chinese();
    if (zh) {
        // The product name is a separate join piece because it opens the sentence in both
        // languages.
        return join({productName,
                     " 的托盘图标无法显示在你的面板上——可能没有系统托盘、GNOME 缺少 AppIndicator "
                     "扩展，或图标被收进了面板的溢出区域。已为你显示任务栏条目，便于随时打开应用。"});
    }
    return join({productName,
                 "'s tray icon can't be shown on your panel — there may be no system tray, GNOME "
                 "may need the AppIndicator extension, or the icon may be hidden in the panel's "
                 "overflow area. A taskbar entry is shown so you can always reach the app."});
}

std::string menuBarHelpStep3() {
    const bool zh = chinese();
    if (zh) {
        return join({"用了会收起托盘图标的面板？在其设置里把 ", productName, " 设为“始终显示”。"});
    }
    return join({"Using a panel that tucks tray icons into an overflow area? Set ", productName,
                 " to \"always show\" in its settings."});
}

std::string launchAtLoginHelp() {
    const bool zh = chinese();
    if (zh) {
        return join({productName, " 会注册为桌面会话的登录项，登录后托盘用量表会自动就绪。"});
    }
    return join({productName, " registers as a login item of your desktop session so the tray meter is ready "
                              "after you sign in."});
}

std::string showDockIconHelp() {
    const bool zh = chinese();
    if (zh) {
        return join(
            {"关闭后 ", productName, " 完全只占面板托盘，但 Alt+Tab 将切换不到 Dashboard 与设置窗口。"});
    }
    return join({"When off, ", productName,
                 " stays in the panel's tray only. The Dashboard and Settings windows will not appear in "
                 "Alt+Tab."});
}

std::string claudeOAuthExplanation() {
    const bool zh = chinese();
    if (zh) {
        return join(
            {productName, " 会自动优先读取 Claude 本地文件；文件缺失或过期时，再读取已授权的密钥环项。"});
    }
    return join({productName,
                 " automatically reads the local Claude file first, then uses an authorized keyring "
                 "item when the file is missing or stale."});
}

std::string historyFoldersHelp() {
    const bool zh = chinese();
    if (zh) {
        return join({"应用商店（沙盒）版本只会读取你显式选择的本地历史目录。", productName,
                     " 会保存只读目录书签，并导入到应用容器内的数据库。"});
    }
    return join({"Store (sandboxed) builds read local history only from folders you select. ", productName,
                 " stores read-only folder bookmarks and imports into its app container database."});
}

std::string setupNotCompleteBody() {
    const bool zh = chinese();
    if (zh) {
        return join({"请先完成设置向导，", productName, " 才能知道要跟踪哪些工具。"});
    }
    return join({"Finish the setup wizard so ", productName, " knows which tools to track."});
}

std::string mirrorClaudeCredsHelp() {
    const bool zh = chinese();
    if (zh) {
        return join(
            {"成功从密钥环读取后，", productName,
             " 会把一份 0600 副本写到 ~/.claude/.credentials.json，下次优先读这个文件。这样安全性低于密钥环"
             "，因为同一用户账户下的其他进程也可能读到文件，但可以减少重新构建后反复出现的密钥环提示。"});
    }
    // The path and the mode are written literally in both languages and are not derived from any
    // setting here.
    return join(
        {"After a successful keyring read, ", productName,
         " writes a 0600 copy to ~/.claude/.credentials.json and reads that file first next time. This is "
         "less secure than the keyring because any process running as your user account can read the "
         "file, but it avoids repeated prompts after rebuilds."});
}

} // namespace tb::L10n
