#include "features/FeatureQml.h"

namespace tb {

void registerSettingsQmlTypes() {}

} // namespace tb
