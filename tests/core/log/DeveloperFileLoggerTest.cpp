/*
 * Tests the developer log writer, which appends one JSON object per line to a file and creates its
 * folders with owner-only access on the first write. The fixture injects an enabled switch, a
 * fixed run ID and a fixed clock so every line is predictable. lineFor rebuilds the expected bytes
 * through DeveloperLogRecord itself. Cases cover gating, key layout, redaction, rotation into a
 * single numbered copy, recovery after disk and permission failures, and a queue that flush or
 * destruction drains in order.
 */
#include "core/log/DeveloperFileLogger.h"

#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {
namespace {

namespace fs = std::filesystem;
using Request = DeveloperFileLogger::Request;

// 2024-03-05T07:08:09.123Z
const auto fixedTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709622489123));

// A missing or empty file yields an empty string, which the rotation checks compare against.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Replaces any earlier content, so each case starts from exactly these bytes.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps only the permission bits. If stat fails, the zeroed struct makes the result 0, which no
// expected mode matches.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class DeveloperFileLoggerTest : public ::testing::Test {
protected:
    // The folder layout the logger is expected to build beneath the temporary folder.
    fs::path supportFolder() const { return dir_ / "share"; }
    fs::path logFolder() const { return supportFolder() / "Tallybrook" / "Logs"; }
    fs::path logFile() const { return logFolder() / DeveloperFileLogger::fileName; }
    // The rotated copy's name is spelled out here rather than taken from the logger, so
    // rotatedFileURL is checked against an independent value.
    fs::path rotatedFile() const { return logFolder() / "tallybrook-dev.log.1"; }

    // The enabled predicate reads enabled_ on each record, so a test may change it after
    // construction. The run ID and clock never vary.
    std::unique_ptr<DeveloperFileLogger>
    makeLogger(std::uint64_t maxFileBytes = DeveloperFileLogger::defaultMaxFileBytes) {
        return std::make_unique<DeveloperFileLogger>(
            logFile(), [this] { return enabled_; }, [] { return std::string("RUN-1"); },
            [] { return fixedTime; }, maxFileBytes);
    }

    // The bytes `record` writes for a request, line feed included.
    static std::string lineFor(const Request& request) {
        // Must use the same run ID and time as makeLogger, or every expected line would differ
        // from the written one.
        DeveloperLogRecord record{.timestamp = DeveloperLogRecord::timestampText(fixedTime),
                                  .level = request.level,
                                  .category = request.category,
                                  .event = request.event,
                                  .appRunID = "RUN-1",
                                  .message = request.message,
                                  .fields = request.fields};
        // The encoded line is dereferenced without a check, so only requests that encode may be
        // passed here, unlike the non-finite cases below.
        return *record.encodedLine() + "\n";
    }

    test::TempDir dir_;
    bool enabled_ = true;
};

// The smallest request. Its line shows level INFO, so that is the default level.
const Request plain{.category = "app", .event = "app.start"};

TEST_F(DeveloperFileLoggerTest, WritesOnlyWhenEnabledOrForced) {
    enabled_ = false;
    auto logger = makeLogger();
    EXPECT_FALSE(logger->record(plain));
    // A disabled record must not even create the folders.
    EXPECT_FALSE(fs::exists(supportFolder() / "Tallybrook"));

    // force writes even though the enabled switch is off.
    EXPECT_TRUE(logger->record(plain, /*force=*/true));
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
}

// A file-size limit set for one scope, as a full disk stops a write midway.
class ScopedFileSizeLimit {
public:
    // Replaces the soft limit and keeps the hard one. SIGXFSZ is ignored so that passing the limit
    // makes the write fail instead of ending the process.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and then the saved handler.
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Copying is deleted because each copy would restore the saved state again when destroyed.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(DeveloperFileLoggerTest, ARecordThatDoesNotFitIsNotWrittenAtAllAndTheNextOneStandsAlone) {
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record(plain));
    const Request large{.category = "app", .event = "app.large", .message = std::string(4000, 'x')};
    {
        // 100 bytes of room cannot take a 4000-character message, and the limit is lifted when the
        // block ends, before the next record.
        ScopedFileSizeLimit limit(fs::file_size(logFile()) + 100);
        EXPECT_FALSE(logger->record(large));
    }
    // Nothing of the failed line may remain, since a partial line would be glued to the next one.
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
    ASSERT_TRUE(logger->record(plain));
    EXPECT_EQ(readFile(logFile()), lineFor(plain) + lineFor(plain));
}

TEST_F(DeveloperFileLoggerTest, FirstRecordMakesOwnerOnlyFoldersAndFile) {
    // The support folder exists beforehand, so only the two folders below it are the logger's to
    // create and to give mode 0700.
    fs::create_directories(supportFolder());
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record(plain));
    EXPECT_EQ(modeOf(supportFolder() / "Tallybrook"), 0700u);
    EXPECT_EQ(modeOf(logFolder()), 0700u);
    EXPECT_EQ(modeOf(logFile()), 0600u);
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
    // The rotated path is reported even before any rotation has happened.
    EXPECT_EQ(logger->rotatedFileURL(), rotatedFile());
}

TEST_F(DeveloperFileLoggerTest, LineHoldsEveryKeySortedWithFieldsBesideThem) {
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record({.level = DeveloperLogLevel::warning,
                                .category = "importer",
                                .event = "scan.finish",
                                .operationID = "OP",
                                .parentOperationID = "PARENT",
                                .trigger = "manual",
                                .provider = "codex",
                                .durationMilliseconds = 42,
                                .result = "success",
                                .message = "done",
                                .fields = {{"files", 3},
                                           {"ratio", 0.5},
                                           {"ok", true},
                                           {"path", "/home/u/.codex"},
                                           {"big", std::numeric_limits<std::int64_t>::min()}}}));
    // Keys come out sorted with the fields mixed among the built-in keys. Slashes are escaped as
    // "\/", the int64 minimum keeps all its digits, and warning is written as WARN.
    EXPECT_EQ(readFile(logFile()),
              R"({"app_run_id":"RUN-1","big":-9223372036854775808,"cat":"importer","duration_ms":42,)"
              R"("event":"scan.finish","files":3,"level":"WARN","message":"done","ok":true,"op_id":"OP",)"
              R"("parent_op_id":"PARENT","path":"\/home\/u\/.codex","provider":"codex","ratio":0.5,)"
              R"("result":"success","trigger":"manual","ts":"2024-03-05T07:08:09.123Z"})"
              "\n");
}

// Unset request members leave no key at all, rather than a null or empty value.
TEST_F(DeveloperFileLoggerTest, AbsentValuesLeaveTheirKeysOut) {
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record(plain));
    ASSERT_TRUE(logger->record({.level = DeveloperLogLevel::debug, .category = "ui", .event = "ui.open"}));
    EXPECT_EQ(
        readFile(logFile()),
        R"({"app_run_id":"RUN-1","cat":"app","event":"app.start","level":"INFO","ts":"2024-03-05T07:08:09.123Z"})"
        "\n"
        R"({"app_run_id":"RUN-1","cat":"ui","event":"ui.open","level":"DEBUG","ts":"2024-03-05T07:08:09.123Z"})"
        "\n");
}

// All twelve built-in key names are tried as fields. Each is dropped even when the request leaves
// that built-in key unset, as op_id is here, while the ordinary field survives.
TEST_F(DeveloperFileLoggerTest, FieldsUnderReservedKeysAreDropped) {
    DeveloperLogFields fields{{"extra", "kept"}};
    for (const char* key : {"ts", "level", "cat", "event", "app_run_id", "op_id", "parent_op_id", "trigger",
                            "provider", "duration_ms", "result", "message"}) {
        fields.insert_or_assign(key, DeveloperLogValue("FIELD"));
    }
    auto logger = makeLogger();
    ASSERT_TRUE(
        logger->record({.category = "app", .event = "app.start", .message = "own", .fields = fields}));
    EXPECT_EQ(readFile(logFile()),
              R"({"app_run_id":"RUN-1","cat":"app","event":"app.start","extra":"kept","level":"INFO",)"
              R"("message":"own","ts":"2024-03-05T07:08:09.123Z"})"
              "\n");
}

// Redaction touches the message and string fields only. The token value in the URL is replaced up
// to the next '&', the number field is untouched, and category and event keep their token-like
// text. A 3000-character message is cut to 2048 characters plus a note with the original length.
TEST_F(DeveloperFileLoggerTest, RedactsMessageAndStringFieldsOnly) {
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record({.category = "api_key=category",
                                .event = "oauth.access_token=event",
                                .message = std::string(3000, 'm'),
                                .fields = {{"url", "https://h/x?access_token=abc&b=1"}, {"count", 7}}}));
    const auto line = nlohmann::json::parse(readFile(logFile()));
    EXPECT_EQ(line["url"], "https://h/x?access_token=<redacted>&b=1");
    EXPECT_EQ(line["count"], 7);
    EXPECT_EQ(line["cat"], "api_key=category");
    EXPECT_EQ(line["event"], "oauth.access_token=event");
    EXPECT_EQ(line["message"], std::string(2048, 'm') + "...[truncated; original_chars=3000]");
}

// Any non-finite double drops the whole record, not just its field.
TEST_F(DeveloperFileLoggerTest, NonFiniteDoubleDropsTheRecord) {
    auto logger = makeLogger();
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(logger->record({.category = "app", .event = "app.start", .fields = {{"x", value}}}));
    }
    // No file exists afterwards, so these records are rejected before the file is made.
    EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(DeveloperFileLoggerTest, InvalidUTF8IsReplacedInTheLine) {
    auto logger = makeLogger();
    ASSERT_TRUE(logger->record({.category = "app", .event = "bad.\xFF"}));
    // A lone 0xFF byte is never valid UTF-8. It is replaced in the line so the result still parses
    // as JSON.
    EXPECT_EQ(nlohmann::json::parse(readFile(logFile()))["event"], "bad.\xEF\xBF\xBD");
}

TEST(DeveloperLogRecordTest, TimestampIsUTCWithMilliseconds) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point time;
        const char* expected;
    };
    // The third case adds 999 microseconds to a time ending in .999. The extra part is dropped
    // rather than rounded into the next second.
    const Case cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {fixedTime, "2024-03-05T07:08:09.123Z"},
        {system_clock::time_point(milliseconds(951868799999) + microseconds(999)),
         "2000-02-29T23:59:59.999Z"},
        {system_clock::time_point(seconds(4102444800)), "2100-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeveloperLogRecord::timestampText(c.time), c.expected);
    }
}

// Rotation happens only when the current size plus the new line would exceed the limit. The
// existing text is 13 bytes, so a limit of 13 plus the line length still appends, and one byte
// less rotates.
TEST_F(DeveloperFileLoggerTest, RotatesOnlyWhenTheLineWouldPassTheLimit) {
    const std::string existing = "earlier line\n";
    const std::string line = lineFor(plain);
    struct Case {
        const char* name;
        std::uint64_t maxFileBytes;
        bool rotates;
    };
    const Case cases[] = {
        {"sum equals the limit", existing.size() + line.size(), false},
        {"one byte over", existing.size() + line.size() - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the folder so a rotated file left by the previous case cannot affect
        // the next check.
        fs::remove_all(logFolder());
        fs::create_directories(logFolder());
        writeFile(logFile(), existing);
        auto logger = makeLogger(c.maxFileBytes);
        ASSERT_TRUE(logger->record(plain));
        if (c.rotates) {
            EXPECT_EQ(readFile(rotatedFile()), existing);
            EXPECT_EQ(readFile(logFile()), line);
        } else {
            EXPECT_FALSE(fs::exists(rotatedFile()));
            EXPECT_EQ(readFile(logFile()), existing + line);
        }
    }
}

TEST_F(DeveloperFileLoggerTest, DefaultLimitIsTwentyMebibytes) {
    // 20971520 is 20 × 1024 × 1024.
    EXPECT_EQ(DeveloperFileLogger::defaultMaxFileBytes, 20971520u);
    DeveloperFileLogger logger(logFile());
    EXPECT_EQ(logger.maxFileBytes(), 20971520u);
    EXPECT_EQ(logger.rotatedFileURL(), rotatedFile());
    // Constructing the logger alone touches nothing on disk.
    EXPECT_FALSE(fs::exists(supportFolder()));
}

TEST_F(DeveloperFileLoggerTest, RotationReplacesTheRotatedCopy) {
    fs::create_directories(logFolder());
    writeFile(logFile(), "current\n");
    writeFile(rotatedFile(), "oldest\n");
    // A 10-byte limit is below any line's size, so the first record always rotates.
    auto logger = makeLogger(10);
    ASSERT_TRUE(logger->record(plain));
    EXPECT_EQ(readFile(rotatedFile()), "current\n");
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
    // Only the current file and one rotated copy remain. The older copy is overwritten, not kept
    // as another numbered file.
    EXPECT_EQ(std::distance(fs::directory_iterator(logFolder()), fs::directory_iterator()), 2);
}

TEST_F(DeveloperFileLoggerTest, OversizedLineStartsAFreshFileAndTheNextRotatesAgain) {
    const Request big{.category = "app", .event = "app.big", .message = std::string(200, 'b')};
    const Request small{.category = "app", .event = "app.small"};
    // The limit leaves room for one small line but not for the big one, as the assertion confirms.
    const std::uint64_t limit = lineFor(small).size() + 10;
    ASSERT_GT(lineFor(big).size(), limit);

    // The big line is moved aside neither way: it is written whole rather than refused, even when
    // the current file is empty.
    for (const std::string existing : {"abc\n", ""}) {
        SCOPED_TRACE(existing.empty() ? "empty current file" : "small current file");
        fs::remove_all(logFolder());
        fs::create_directories(logFolder());
        writeFile(logFile(), existing);
        auto logger = makeLogger(limit);
        ASSERT_TRUE(logger->record(big));
        EXPECT_EQ(readFile(rotatedFile()), existing);
        EXPECT_EQ(readFile(logFile()), lineFor(big));

        // The current file now holds more than the limit, so even the small record rotates again.
        ASSERT_TRUE(logger->record(small));
        EXPECT_EQ(readFile(rotatedFile()), lineFor(big));
        EXPECT_EQ(readFile(logFile()), lineFor(small));
    }
}

TEST_F(DeveloperFileLoggerTest, FailedRotationDropsTheRecordAndKeepsTheFile) {
    // A non-empty folder sits at the rotated path, so moving the current file there fails.
    fs::create_directories(rotatedFile() / "occupied");
    writeFile(logFile(), "current\n");
    auto logger = makeLogger(10);
    EXPECT_FALSE(logger->record(plain));
    // The record is lost, but the current file keeps its content.
    EXPECT_EQ(readFile(logFile()), "current\n");
}

TEST_F(DeveloperFileLoggerTest, ResumesOnceTheFolderCanBeMade) {
    // A file where the "Logs" folder belongs: the folder cannot be created.
    fs::create_directories(logFolder().parent_path());
    writeFile(logFolder(), "in the way");
    auto logger = makeLogger();
    EXPECT_FALSE(logger->record(plain));

    // The earlier failure is not remembered: once the blocking file is gone, the next record
    // creates the folder and writes.
    fs::remove(logFolder());
    EXPECT_TRUE(logger->record(plain));
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
}

TEST_F(DeveloperFileLoggerTest, ResumesOnceTheFolderIsWritableAgain) {
    // Permissions do not bind the superuser: the case runs as an ordinary user.
    const std::string outcome = test::runUnprivileged(dir_.path(), [this]() -> std::string {
        fs::create_directories(logFolder());
        // Read and search but no write on Logs, so the log file cannot be created inside it.
        fs::permissions(logFolder(), fs::perms::owner_read | fs::perms::owner_exec);
        auto logger = makeLogger();
        if (logger->record(plain)) {
            return "recorded into a folder it cannot write";
        }
        fs::permissions(logFolder(), fs::perms::owner_all);
        if (!logger->record(plain)) {
            return "did not resume";
        }
        if (readFile(logFile()) != lineFor(plain)) {
            return "wrote " + readFile(logFile());
        }
        return "";
    });
    EXPECT_EQ(outcome, "");
}

// Removes the current and rotated files but leaves the Logs folder. A call with nothing on disk
// must not fail.
TEST_F(DeveloperFileLoggerTest, DeleteRemovesBothFilesAndToleratesNone) {
    auto logger = makeLogger();
    logger->deleteLogFile(); // nothing there yet
    fs::create_directories(logFolder());
    writeFile(logFile(), "current\n");
    writeFile(rotatedFile(), "older\n");
    logger->deleteLogFile();
    EXPECT_FALSE(fs::exists(logFile()));
    EXPECT_FALSE(fs::exists(rotatedFile()));
    EXPECT_TRUE(fs::exists(logFolder()));
}

TEST_F(DeveloperFileLoggerTest, QueuedWorkRunsInOrderOffTheCaller) {
    auto logger = makeLogger();
    for (int i = 0; i < 200; ++i) {
        // Each queued record carries its index, so the read-back can check the order.
        logger->enqueueRecord({.category = "app", .event = "app.tick", .fields = {{"n", i}}});
    }
    // flush returns only once every queued record is written, so the file can be read right away.
    logger->flush();
    std::ifstream in(logFile());
    std::string text;
    int expected = 0;
    while (std::getline(in, text)) {
        EXPECT_EQ(nlohmann::json::parse(text)["n"], expected++);
    }
    // Exactly 200 lines were written, none lost or doubled.
    EXPECT_EQ(expected, 200);

    // Delete and record share one queue. The delete runs first, so the file holds only the record
    // queued after it.
    logger->enqueueDeleteLogFile();
    logger->enqueueRecord(plain);
    logger->flush();
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
}

// Destroying the logger runs the queued record without any flush, before the file is read.
TEST_F(DeveloperFileLoggerTest, DestructionRunsWhatIsStillQueued) {
    {
        auto logger = makeLogger();
        logger->enqueueRecord(plain);
    }
    EXPECT_EQ(readFile(logFile()), lineFor(plain));
}

} // namespace
} // namespace tb
