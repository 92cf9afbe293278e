/*
 * Tests FileDialogListLocale, a proxy model that picks a locale from the app's chosen language and
 * the system locale. Placed over Qt's QFileSystemModel, it shows a folder's type and date columns
 * in that locale and leaves the name column alone. The second test needs a real folder on disk and
 * Qt's installed qtbase translations. It also has to wait for the file model's directory listing,
 * which loads asynchronously.
 */
#include "features/settings/FileDialogListLocale.h"

#include "app/AppTestSupport.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QTranslator>
#include <gtest/gtest.h>

namespace tb::test {
namespace {

TEST(FileDialogListLocaleTest, TheChosenLanguagePicksTheLocale) {
    struct Case {
        Language language;
        const char* system;
        const char* expected;
    };
    // The system locale is kept when its language already matches the chosen one (zh_TW for
    // Chinese, en_GB for English). Otherwise the language's default region is used, so Chinese
    // chosen on en_US gives zh_CN.
    const Case cases[] = {
        {Language::simplifiedChinese, "en_US", "zh_CN"},
        {Language::simplifiedChinese, "zh_TW", "zh_TW"},
        {Language::english, "zh_CN", "en_US"},
        {Language::english, "en_GB", "en_GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(code(c.language)) + " on " + c.system);
        EXPECT_EQ(FileDialogListLocale::localeFor(c.language, QLocale(QString::fromLatin1(c.system))).name(),
                  QString::fromLatin1(c.expected));
    }
}

// A folder's row of Qt's file list, through the list's locale: its type in
// the language of the translation installed, its date in the given locale.
TEST(FileDialogListLocaleTest, AFoldersTypeAndDateFollowTheChosenLanguage) {
    TempDir temp;
    const QString root = QString::fromStdString(temp.path().string());
    ASSERT_TRUE(QDir(root).mkdir("sessions"));
    QTranslator translator;
    // Fails the test, rather than checking untranslated text, when the Chinese qtbase catalogue is
    // missing from Qt's translations path.
    ASSERT_TRUE(translator.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // The translator is installed application-wide, so the file model's type text comes out
    // translated.
    QCoreApplication::installTranslator(&translator);

    QFileSystemModel files;
    const QModelIndex rootIndex = files.setRootPath(root);
    // QFileSystemModel fills its rows in the background, so the test polls until the single
    // "sessions" row appears.
    ASSERT_TRUE(AppHarness::waitFor([&] { return files.rowCount(rootIndex) == 1; }));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    FileDialogListLocale list(chinese);
    list.setSourceModel(&files);
    // Proxy and source indices differ, so the folder is mapped into the proxy before its columns
    // are read.
    const QModelIndex folder = list.mapFromSource(files.index(0, 0, rootIndex));
    const QDateTime modified = files.lastModified(files.index(0, 0, rootIndex));
    EXPECT_EQ(list.index(folder.row(), FileDialogListLocale::typeColumn, folder.parent()).data().toString(),
              QString::fromUtf8("文件夹"));
    // The expected date is formatted from the folder's own modification time in the same locale,
    // so it does not depend on when the test runs.
    EXPECT_EQ(list.index(folder.row(), FileDialogListLocale::dateColumn, folder.parent()).data().toString(),
              chinese.toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(list.index(folder.row(), 0, folder.parent()).data().toString(), "sessions");
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
} // namespace tb::test
