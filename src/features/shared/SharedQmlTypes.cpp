#include "features/FeatureQml.h"

namespace tb {

void registerSharedQmlTypes() {}

} // namespace tb
