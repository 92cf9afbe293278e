#include "features/FeatureQml.h"

namespace tb {

void registerOnboardingQmlTypes() {}

} // namespace tb
