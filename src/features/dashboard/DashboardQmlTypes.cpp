#include "features/FeatureQml.h"

namespace tb {

void registerDashboardQmlTypes() {}

} // namespace tb
