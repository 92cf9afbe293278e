#include "features/FeatureQml.h"
#include "features/shared/Theme.h"

namespace tb {

void registerSharedQmlTypes() {
    Theme::registerQmlType();
}

} // namespace tb
