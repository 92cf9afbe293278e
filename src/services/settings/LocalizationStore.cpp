#include "services/settings/LocalizationStore.h"

#include "core/env/SettingsDomain.h"

// Placeholder until the localization store lands.
namespace tb {
LocalizationStore& LocalizationStore::shared() {
    static LocalizationStore* store = new LocalizationStore(SettingsDomain::application());
    return *store;
}
LocalizationStore::LocalizationStore(std::shared_ptr<SettingsDomain> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {}
QString LocalizationStore::languageCode() const { return language_ ? QString(code(*language_)) : QString(); }
void LocalizationStore::set(Language language) { language_ = language; }
} // namespace tb
