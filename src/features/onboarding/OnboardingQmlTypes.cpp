/*
 * Registers OnboardingModel so QML can create it from the Tallybrook 1.0 module.
 */
#include "features/FeatureQml.h"
#include "features/onboarding/OnboardingModel.h"

#include <QtQml>

namespace tb {

void registerOnboardingQmlTypes() {
    qmlRegisterType<OnboardingModel>("Tallybrook", 1, 0, "OnboardingModel");
}

} // namespace tb
