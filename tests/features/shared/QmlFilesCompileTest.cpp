#include "features/FeatureQml.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>

namespace tb {
namespace {

// Every bundled view compiles: its imports resolve and its types exist.
TEST(QmlFilesCompileTest, EveryBundledViewCompiles) {
    registerFeatureQmlTypes();
    QQmlEngine engine;
    QDirIterator files(":/Tallybrook", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QQmlComponent component(&engine, QUrl("qrc" + path));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
    }
}

} // namespace
} // namespace tb
