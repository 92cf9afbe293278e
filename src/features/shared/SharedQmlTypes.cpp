#include "features/FeatureQml.h"
#include "features/shared/QuickHoverHelp.h"

#include <QtQml>

namespace tb {

void registerSharedQmlTypes() {
    qmlRegisterType<QuickHoverHelp>("Tallybrook", 1, 0, "QuickHoverHelpModel");
}

} // namespace tb
