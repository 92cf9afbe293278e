#include "features/FeatureQml.h"

namespace tb {

void registerUpdaterQmlTypes() {}

} // namespace tb
