#include "features/FeatureQml.h"

namespace tb {

void registerSessionsQmlTypes() {}

} // namespace tb
