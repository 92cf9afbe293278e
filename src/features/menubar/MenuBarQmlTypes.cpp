#include "features/FeatureQml.h"
#include "features/menubar/MenuBarContentModel.h"
#include "features/menubar/MenuBarHelpModel.h"
#include "features/menubar/MenuBarStyle.h"
#include "features/shared/Theme.h"

#include <QtQml>

namespace tb {

void registerMenuBarQmlTypes() {
    qmlRegisterType<MenuBarContentModel>("Tallybrook", 1, 0, "MenuBarContentModel");
    qmlRegisterType<MenuBarHelpModel>("Tallybrook", 1, 0, "MenuBarHelpModel");
    // One per engine, owned by it; the theme it reads brings the engine its symbols.
    qmlRegisterSingletonType<MenuBarStyle>("Tallybrook", 1, 0, "MenuBarStyle",
                                           [](QQmlEngine* engine, QJSEngine* js) -> QObject* {
                                               Theme::create(engine, js);
                                               return new MenuBarStyle;
                                           });
}

} // namespace tb
