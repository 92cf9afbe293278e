/*
 * Tests the CSV export of usage events. It covers the field formatters in UsageEventsCsv and the
 * app's exportUsageEventsCSV, which writes the database's events to a file and yields the number
 * of rows. Rows are put straight into the database through the pool's write callback, then
 * exported and compared byte for byte with the header followed by the expected lines. Each export
 * also logs a finish or fail event, which the tests read back through the harness.
 */
#include "app/UsageEventsCsv.h"

#include "app/AppTestSupport.h"
#include "core/storage/DatabaseManager.h"
#include "core/storage/SessionRecord.h"
#include "core/storage/UsageEventRecord.h"

#include <fstream>
#include <qcoro/qcorotask.h>
#include <sstream>

namespace tb::test {
namespace {

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps every \r and \n as written, so the file compares exactly with the expected
    // text.
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(UsageEventsCsvTest, TextFieldsAreQuotedAndFormulasDefused) {
    struct Case {
        const char* text;
        const char* field;
    };
    // A field that holds a comma, a quote, a CR or an LF is quoted, with inner quotes doubled. A
    // leading =, +, -, @, tab or CR gets a ' prefix, which goes inside the quotes when both rules
    // apply; "\rstart" becomes "'\rstart" in quotes. An = in the middle is left alone.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"lone\rreturn", "\"lone\rreturn\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tindent", "'\tindent"},
        {"\rstart", "\"'\rstart\""},
        {"mid=dle", "mid=dle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsageEventsCsv::textField(c.text), c.field) << c.text;
    }
    // Values get six decimals, rounded: 1.23456789 gives 1.234568, and 0 gives 0.000000.
    EXPECT_EQ(UsageEventsCsv::valueField(1.23456789), "1.234568");
    EXPECT_EQ(UsageEventsCsv::valueField(0), "0.000000");
    EXPECT_EQ(UsageEventsCsv::valueField(-0.5), "-0.500000");
}

class CsvExportTest : public ::testing::Test {
protected:
    // Starts the export on the harness's app and waits until the task outcome is done; the outcome
    // carries the row count or the error.
    std::shared_ptr<TaskOutcome<std::int64_t>> exportTo(const std::filesystem::path& path) {
        auto outcome = start(harness.app->exportUsageEventsCSV(path));
        AppHarness::waitFor([&] { return outcome->done; });
        return outcome;
    }
    AppHarness harness;
};

TEST_F(CsvExportTest, AnEmptyDatabaseGivesTheHeaderOnly) {
    harness.make();
    const auto path = harness.temp / "codex-events.csv";
    auto outcome = exportTo(path);
    EXPECT_EQ(outcome->value, 0);
    // An empty database still gives the header, and a count of 0 in both the value and the log.
    EXPECT_EQ(readFile(path), std::string(UsageEventsCsv::header));
    EXPECT_EQ(harness.last("export.usage_events_csv.finish")->field("rows"), "0");
}

TEST_F(CsvExportTest, RowsFollowTheTimestampsWithTheirSessionsTitles) {
    auto& app = harness.make();
    auto database = app.ensureServices().first;
    database->pool().write([](SQLite::Database& db) {
        SessionRecord session;
        session.sessionId = "s1";
        session.rootSessionId = "s1";
        // The title is blank, and the expected row shows the project name in its place, trimmed
        // and given a ' prefix: '=cmd|calc.
        session.title = "   ";
        session.projectName = " =cmd|calc ";
        // A leading - gets the prefix too, giving '-helper.
        session.agentNickname = "-helper";
        session.createdAt = "2025-11-03T09:00:00.000Z";
        session.importedAt = "2025-11-03T09:00:00.000Z";
        session.insert(db);
        UsageEventRecord later;
        later.sessionId = "s1";
        later.timestamp = "2025-11-03T10:00:00.000Z";
        later.modelId = "gpt-5";
        later.inputTokens = 10;
        later.totalTokens = 15;
        later.valueUsd = 1.23456789;
        // This event is inserted first and gets row 1, yet it is exported second because its
        // timestamp is later.
        later.insert(db);
        SessionRecord untitled;
        untitled.sessionId = "s2";
        untitled.rootSessionId = "s2";
        untitled.createdAt = "2025-11-02T09:00:00.000Z";
        untitled.importedAt = "2025-11-02T09:00:00.000Z";
        untitled.insert(db);
        UsageEventRecord earlier;
        earlier.sessionId = "s2";
        earlier.timestamp = "2025-11-02T10:00:00.000Z";
        // The comma makes the model id a quoted field.
        earlier.modelId = "m,1";
        earlier.insert(db);
    });
    const auto path = harness.temp / "out.csv";
    // The old contents must be replaced, not appended to.
    std::ofstream(path) << "old contents that must go";
    auto outcome = exportTo(path);
    EXPECT_EQ(outcome->value, 2);
    EXPECT_EQ(readFile(path),
              std::string(UsageEventsCsv::header) +
                  "2,s2,2025-11-02T10:00:00.000Z,\"m,1\",0,0,0,0,0,0.000000,,\n"
                  "1,s1,2025-11-03T10:00:00.000Z,gpt-5,10,0,0,0,15,1.234568,'=cmd|calc,'-helper\n");
}

TEST_F(CsvExportTest, AFolderThatDoesNotExistFailsWithItsPath) {
    harness.make();
    // The missing parent folder is not created. The export fails with a FileError that names the
    // path, and the fail event records the same path.
    const auto path = harness.temp / "missing" / "out.csv";
    auto outcome = exportTo(path);
    ASSERT_TRUE(outcome->error);
    auto error = outcome->errorAs<UsageEventsCsv::FileError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "Could not create file at " + path.string());
    auto failure = harness.last("export.usage_events_csv.fail");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field("path"), path.string());
}

} // namespace
} // namespace tb::test
