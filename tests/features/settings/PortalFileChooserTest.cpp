/*
 * Exercises DesktopFilePanels against the desktop portal file chooser on a private D-Bus session
 * bus provided by an outside script, and is skipped when that script's variables are missing.
 * Before each call, a case writes the portal's answer line to a file. It then reads back, as JSON,
 * the last request the portal logged. Only a local file URL comes back as a choice; a cancel or a
 * remote URL yields nothing.
 */
#include "services/platform/PortalFileChooser.h"

#include "app/AppTestSupport.h"
#include "features/settings/SettingsPlatform.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tb::test {
namespace {

// Runs only under tests/e2e/portal-chooser.sh: a private session bus whose
// stand-in portal answers each request from the file the test writes.
class PortalFileChooserOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bus = std::getenv("TB_TEST_SESSION_BUS");
        const char* answer = std::getenv("TB_FAKE_PORTAL_ANSWER");
        // Both variables must be set and non-empty, or every test here is skipped.
        if (!bus || !*bus || !answer || !*answer) {
            GTEST_SKIP() << "needs the stand-in portal of tests/e2e/portal-chooser.sh";
        }
        answerFile = answer;
        requestsFile = std::getenv("TB_FAKE_PORTAL_REQUESTS");
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // Without it the panels would open Qt's own dialog and wait for a user.
        ASSERT_TRUE(PortalFileChooser().isAvailable());
    }
    // Overwrites the answer file, so each case sees only its own answer.
    void answer(const std::string& line) { std::ofstream(answerFile) << line << "\n"; }
    // The last request the portal received.
    QJsonObject lastRequest() const {
        QFile file(QString::fromStdString(requestsFile));
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable log gives an empty object, so field checks fail instead of crashing.
            return {};
        }
        // trimmed drops the trailing newline, so last() is the final record rather than an empty
        // line.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

    std::string answerFile;
    std::string requestsFile;
};

TEST_F(PortalFileChooserOnPrivateBus, ThePanelsAskThePortalAndTakeOnlyALocalChoice) {
    struct Case {
        const char* name;
        bool folder;
        std::string answer;
        std::optional<QString> chosen;
    };
    const std::vector<Case> cases = {
        {"a chosen folder", true, "0 file:///home/dev/.codex/sessions", "/home/dev/.codex/sessions"},
        {"a cancelled folder", true, "1", std::nullopt},
        {"a folder that is not local", true, "0 sftp://host/home/dev", std::nullopt},
        {"a chosen file", false, "0 file:///home/dev/usage%20export.csv", "/home/dev/usage export.csv"},
        {"a cancelled file", false, "1", std::nullopt},
    };
    DesktopFilePanels panels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answer);
        const auto url = c.folder
                             ? panels.chooseFolder({"Choose", "Codex sessions folder", "/home/dev/.codex"})
                             : panels.chooseSaveFile("Export usage events as CSV", "tallybrook-usage.csv");
        EXPECT_EQ(url ? std::optional(url->toLocalFile()) : std::nullopt, c.chosen);
        const QJsonObject request = lastRequest();
        EXPECT_EQ(request["modal"].toString(), "true");
        if (c.folder) {
            EXPECT_EQ(request["method"].toString(), "OpenFile");
            EXPECT_EQ(request["directory"].toString(), "true");
            EXPECT_EQ(request["title"].toString(), "Codex sessions folder");
            EXPECT_EQ(request["accept_label"].toString(), "Choose");
            // The portal takes current_folder as a NUL-terminated byte array, so the logged value
            // ends in %00.
            EXPECT_EQ(request["current_folder"].toString(), "/home/dev/.codex%00");
        } else {
            EXPECT_EQ(request["method"].toString(), "SaveFile");
            EXPECT_EQ(request["current_name"].toString(), "tallybrook-usage.csv");
            EXPECT_EQ(request["title"].toString(), "Export usage events as CSV");
            EXPECT_TRUE(request.contains("filters"));
        }
    }
}

} // namespace
} // namespace tb::test
