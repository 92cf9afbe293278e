#include "features/FeatureQml.h"

namespace tb {

void registerMainWindowQmlTypes() {}

} // namespace tb
