#include "features/sessions/BrowsingViewModel.h"

#include "core/l10n/Language.h"
#include "services/settings/SettingsStore.h"

namespace tb {

BrowsingViewModel::BrowsingViewModel(QObject* parent) : QObject(parent), clock_(&ServiceClock::system()) {}

void BrowsingViewModel::setEnvironment(QObject* environment) {
    if (environment_ == environment) {
        return;
    }
    environment_ = environment;
    queries_ = dynamic_cast<UsageQuerying*>(environment);
    emit environmentChanged();
}

QObject* BrowsingViewModel::settings() const {
    return settings_.data();
}

void BrowsingViewModel::setSettings(QObject* settings) {
    auto* store = qobject_cast<SettingsStore*>(settings);
    if (settings_ == store) {
        return;
    }
    disconnect(settingsConnection_);
    settings_ = store;
    if (store) {
        settingsConnection_ =
            connect(store, &SettingsStore::tokenUnitLanguageChanged, this, [this] { refreshTexts(); });
    }
    emit settingsChanged();
    refreshTexts();
}

void BrowsingViewModel::setLocalization(QObject* localization) {
    if (localization_ == localization) {
        return;
    }
    disconnect(localizationConnection_);
    localization_ = localization;
    if (localization) {
        localizationConnection_ =
            connect(localization, SIGNAL(languageChanged()), this, SLOT(refreshTexts()));
    }
    emit localizationChanged();
    refreshTexts();
}

std::string BrowsingViewModel::tokenLocale() const {
    if (settings_) {
        return settings_->tokenFormatLocale();
    }
    return ActiveLanguage::get() == Language::simplifiedChinese ? "zh-Hans" : "en";
}

void BrowsingViewModel::refreshTexts() {
    emit textsChanged();
}

} // namespace tb
