#include "features/FeatureQml.h"
#include "features/menubar/MenuBarContentModel.h"
#include "features/menubar/MenuBarHelpModel.h"
#include "features/menubar/MenuBarIconProvider.h"
#include "features/menubar/MenuBarStyle.h"

#include <QtQml>

namespace tb {

void registerMenuBarQmlTypes() {
    qmlRegisterType<MenuBarContentModel>("Tallybrook", 1, 0, "MenuBarContentModel");
    qmlRegisterType<MenuBarHelpModel>("Tallybrook", 1, 0, "MenuBarHelpModel");
    // One table per engine, owned by it; it brings the engine its symbols.
    qmlRegisterSingletonType<MenuBarStyle>(
        "Tallybrook", 1, 0, "MenuBarStyle", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
            if (!engine->imageProvider(MenuBarIconProvider::scheme)) {
                engine->addImageProvider(MenuBarIconProvider::scheme, new MenuBarIconProvider);
            }
            return new MenuBarStyle;
        });
}

} // namespace tb
