/*
 * Unit tests for the developer log's pure helpers: level texts and parsing, text forms of values,
 * the one-line system summary with its field order, fallback and redaction, duration rounding and
 * saturation, error descriptions, UUID format, and the named system loggers with their journal
 * priorities. Each test calls the static helpers with fixed inputs and compares exact strings or
 * numbers.
 */
#include "core/log/DeveloperLog.h"

#include "core/log/SystemLog.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace tb {

namespace logtest {
// A failure whose text for people differs from its full description.
class QuotaError : public std::runtime_error, public UserFacingError {
public:
    // The two texts differ so the test can tell which one fills description and which fills
    // userDescription.
    QuotaError() : std::runtime_error("HTTP 429 from /usage: {\"error\":\"rate_limited\"}") {}
    std::string userDescription() const override { return "Usage limit reached"; }
};
} // namespace logtest

namespace {

using namespace std::chrono;

// Parsing is exact. Only the four upper-case texts parse, and other casings, spellings, an empty
// string or a leading space give nullopt.
TEST(DeveloperLogLevelTest, TextsAndParsing) {
    struct Case {
        DeveloperLogLevel level;
        const char* text;
    };
    const Case cases[] = {{DeveloperLogLevel::debug, "DEBUG"},
                          {DeveloperLogLevel::info, "INFO"},
                          {DeveloperLogLevel::warning, "WARN"},
                          {DeveloperLogLevel::error, "ERROR"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(text(c.level), c.text);
        EXPECT_EQ(developerLogLevelFromText(c.text), c.level);
    }
    for (const char* other : {"", "warn", "WARNING", "Info", " ERROR"}) {
        EXPECT_EQ(developerLogLevelFromText(other), std::nullopt) << other;
    }
}

TEST(DeveloperLogValueTest, TextForms) {
    struct Case {
        DeveloperLogValue value;
        const char* expected;
    };
    // Integers print in decimal, and the uint64 maximum is expected as the int64 maximum. Whole
    // doubles keep ".0", and other doubles use the shortest round-trip form, as in
    // 0.30000000000000004. The float 1.5 prints as 1.5, and large values use an exponent, as in
    // 1e+300.
    const Case cases[] = {
        {"plain text", "plain text"},
        {42, "42"},
        {-7, "-7"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "9223372036854775807"},
        {2.0, "2.0"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.5f, "1.5"},
        {1e300, "1e+300"},
        {true, "true"},
        {false, "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.textForm(), c.expected);
    }
}

// The order is fixed, not taken from insertion: event, cat, provider, trigger, result,
// duration_ms, op_id, reason, error_type, error_message, message. Fields given as error_message,
// other, error_type, reason come out as reason, error_type, error_message, and "other" is dropped.
// Absent parts are omitted, so empty options give only event and cat.
TEST(DeveloperLogSummaryTest, PartsInOrderWithAbsentOnesLeftOut) {
    const DeveloperLogOperation operation{.id = "OP-1", .event = "refresh.all", .category = "app"};
    EXPECT_EQ(
        DeveloperLog::summaryLine("refresh.all.finish", "app",
                                  {.operation = &operation,
                                   .trigger = "manual",
                                   .provider = "codex",
                                   .durationMilliseconds = 1500,
                                   .result = "success",
                                   .message = "all done",
                                   .fields = {{"error_message", "bad"},
                                              {"other", "hidden"},
                                              {"error_type", "E"},
                                              {"reason", "throttled"}}}),
        "event=refresh.all.finish cat=app provider=codex trigger=manual result=success duration_ms=1500 "
        "op_id=OP-1 reason=throttled error_type=E error_message=bad message=all done");
    EXPECT_EQ(DeveloperLog::summaryLine("app.start", "app", {}), "event=app.start cat=app");
}

// Non-string reason values appear in their text forms, such as true and 7.
TEST(DeveloperLogSummaryTest, ReasonBeforeErrorMessageAndNoOtherFields) {
    EXPECT_EQ(DeveloperLog::summaryLine("x", "ui",
                                        {.fields = {{"error_message", "m"}, {"reason", "r"}, {"zz", 1}}}),
              "event=x cat=ui reason=r error_message=m");
    EXPECT_EQ(DeveloperLog::summaryLine("x", "ui", {.fields = {{"reason", true}}}),
              "event=x cat=ui reason=true");
    EXPECT_EQ(DeveloperLog::summaryLine("x", "ui", {.fields = {{"reason", 7}}}), "event=x cat=ui reason=7");
}

// Without its own trigger or provider, an event takes the operation's values. Values the event
// sets override the operation's.
TEST(DeveloperLogSummaryTest, TriggerAndProviderFallBackToTheOperation) {
    const DeveloperLogOperation operation{
        .id = "OP", .event = "scan", .category = "importer", .trigger = "scheduled", .provider = "claude"};
    EXPECT_EQ(DeveloperLog::summaryLine("scan.step", "importer", {.operation = &operation}),
              "event=scan.step cat=importer provider=claude trigger=scheduled op_id=OP");
    EXPECT_EQ(DeveloperLog::summaryLine("scan.step", "importer",
                                        {.operation = &operation, .trigger = "manual", .provider = "codex"}),
              "event=scan.step cat=importer provider=codex trigger=manual op_id=OP");
}

// Only message, error_message and the reason and error_type fields are redacted. event and result
// stay verbatim even when they look like secrets. A message over 2048 characters is cut to 2048
// and gets a suffix recording the original length, so 2049 x's become 2048 x's plus the suffix.
TEST(DeveloperLogSummaryTest, SanitizesOnlyTheMessageAndTheThreeFields) {
    EXPECT_EQ(DeveloperLog::summaryLine("auth.access_token=e", "cat",
                                        {.result = "api_key=r",
                                         .message = "Authorization: Bearer abc",
                                         .fields = {{"error_message", "refresh_token=xyz"}}}),
              "event=auth.access_token=e cat=cat result=api_key=r error_message=refresh_token=<redacted> "
              "message=Authorization: Bearer <redacted>");
    const std::string summary = DeveloperLog::summaryLine("e", "c", {.message = std::string(2049, 'x')});
    EXPECT_EQ(summary,
              "event=e cat=c message=" + std::string(2048, 'x') + "...[truncated; original_chars=2049]");
}

// Results are whole milliseconds, truncated: 1900 µs gives 1 and 999 µs gives 0. A start after the
// end gives 0. 400 days is 400 × 86400000 = 34560000000 ms.
TEST(DeveloperLogDurationTest, WholeMillisecondsNeverNegative) {
    const steady_clock::time_point now = steady_clock::now();
    struct Case {
        steady_clock::duration ago;
        std::int64_t expected;
    };
    const Case cases[] = {
        {microseconds(1900), 1},
        {microseconds(999), 0},
        {nanoseconds(0), 0},
        {microseconds(-1), 0},
        {seconds(-5), 0},
        {milliseconds(1000) + microseconds(999), 1000},
        {hours(24 * 400), 34560000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeveloperLog::durationMilliseconds(now - c.ago, now), c.expected);
    }
    // Far-apart points saturate instead of overflowing.
    EXPECT_EQ(
        DeveloperLog::durationMilliseconds(steady_clock::time_point::min(), steady_clock::time_point::max()),
        duration_cast<milliseconds>(steady_clock::duration::max()).count());

    // The one-argument form measures up to now, so a start in the future gives 0.
    EXPECT_EQ(DeveloperLog::durationMilliseconds(steady_clock::now() + hours(1)), 0);
    EXPECT_GE(DeveloperLog::durationMilliseconds(steady_clock::now() - seconds(5)), 5000);
}

// Given a base reference, from() still reports the dynamic type name without its namespace. For an
// exception without a user description, userDescription falls back to what().
TEST(DeveloperLogErrorTest, TypeNameAndBothDescriptions) {
    const logtest::QuotaError quota;
    const std::exception& asBase = quota;
    const auto fromQuota = DeveloperLogError::from(asBase);
    EXPECT_EQ(fromQuota.typeName, "QuotaError");
    EXPECT_EQ(fromQuota.description, "HTTP 429 from /usage: {\"error\":\"rate_limited\"}");
    EXPECT_EQ(fromQuota.userDescription, "Usage limit reached");

    const auto fromPlain = DeveloperLogError::from(std::invalid_argument("bad value"));
    EXPECT_EQ(fromPlain.typeName, "invalid_argument");
    EXPECT_EQ(fromPlain.description, "bad value");
    EXPECT_EQ(fromPlain.userDescription, "bad value");
}

// Checks the 8-4-4-4-12 layout with hyphens at 8, 13, 18 and 23, upper-case hex digits, version 4
// at index 14, and a variant digit of 8, 9, A or B at index 19.
void expectCanonicalUUID(const std::string& id) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F'))
                << id;
        }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
}

// A hundred calls give a hundred distinct IDs. appRunID returns the same object each time.
TEST(DeveloperLogIdentifierTest, RandomCanonicalUpperCaseUUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto id = DeveloperLog::newUUID();
        expectCanonicalUUID(id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    expectCanonicalUUID(DeveloperLog::appRunID());
    EXPECT_EQ(&DeveloperLog::appRunID(), &DeveloperLog::appRunID());
}

// Each named logger reports its category, and looking up that name gives the same category. An
// unnamed category such as "settings" also works. Priorities follow syslog levels: debug 7, info
// 6, error 3.
TEST(SystemLogTest, NamedLoggersAndTheirCategories) {
    struct Case {
        const SystemLogger& logger;
        const char* category;
    };
    const Case cases[] = {
        {Log::app(), "app"},       {Log::appServer(), "appserver"}, {Log::importer(), "importer"},
        {Log::poller(), "poller"}, {Log::pricing(), "pricing"},     {Log::storage(), "storage"},
        {Log::ui(), "ui"},         {Log::discover(), "discover"},   {Log::updater(), "updater"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.logger.category(), c.category);
        EXPECT_EQ(Log::logger(c.category).category(), c.category);
    }
    EXPECT_EQ(Log::logger("settings").category(), "settings");
    EXPECT_EQ(journalPriority(SystemLogType::debug), 7);
    EXPECT_EQ(journalPriority(SystemLogType::info), 6);
    EXPECT_EQ(journalPriority(SystemLogType::error), 3);
}

// Direct writes through a named logger are redacted too, both as JSON string values and as
// key=value pairs.
TEST(SystemLogTest, DirectWritesAreRedacted) {
    std::vector<std::string> lines;
    Log::setMirror(
        [&](const std::string&, SystemLogType, const std::string& line) { lines.push_back(line); });
    Log::app().error("token refresh failed: {\"refresh_token\":\"r1\"} access_token=a1");
    Log::setMirror({});
    EXPECT_EQ(lines, std::vector<std::string>{
                         "token refresh failed: {\"refresh_token\":\"<redacted>\"} access_token=<redacted>"});
}

} // namespace
} // namespace tb
