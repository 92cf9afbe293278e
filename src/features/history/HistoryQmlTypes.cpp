#include "features/FeatureQml.h"

namespace tb {

void registerHistoryQmlTypes() {}

} // namespace tb
