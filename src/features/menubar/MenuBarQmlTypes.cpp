#include "features/FeatureQml.h"

namespace tb {

void registerMenuBarQmlTypes() {}

} // namespace tb
