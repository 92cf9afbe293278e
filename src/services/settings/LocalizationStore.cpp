#include "services/settings/LocalizationStore.h"

#include "core/env/SettingsDomain.h"

namespace tb {

LocalizationStore& LocalizationStore::shared() {
    // Lives until the process ends, like the active language it mirrors.
    static LocalizationStore* store = new LocalizationStore(SettingsDomain::application());
    return *store;
}

LocalizationStore::LocalizationStore(std::shared_ptr<SettingsDomain> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    if (!defaults_) {
        return;
    }
    // Anything but a known code leaves the choice open and the texts English.
    if (auto stored = defaults_->stringValue(userDefaultsKey)) {
        if (auto language = languageFromCode(*stored)) {
            language_ = language;
            ActiveLanguage::set(*language);
        }
    }
}

QString LocalizationStore::languageCode() const {
    return language_ ? QString(code(*language_)) : QString();
}

void LocalizationStore::set(Language language) {
    ActiveLanguage::set(language);
    language_ = language;
    emit languageChanged();
    // Views rebuild on every tick, so a repeated choice still redraws them.
    ++tickForceRedraw_;
    emit tickForceRedrawChanged();
    if (defaults_) {
        defaults_->set(userDefaultsKey, code(language));
    }
}

} // namespace tb
