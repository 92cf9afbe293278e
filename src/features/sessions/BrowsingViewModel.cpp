/*
 * Implements the shared base of the browsing view models. The setters connect the environment, the
 * settings store and the localization object; a change signal from either of the last two redraws
 * every text. Every selection change goes through setSelection, which writes the key to the window
 * memory, emits selectionChanged and starts the subclass's loadDetail. The index-based calls turn
 * rows into keys through the subclass's listCount and keyAt, and selectedIndex turns the key back
 * into a row by scanning the list.
 */
#include "features/sessions/BrowsingViewModel.h"

#include "core/l10n/Language.h"
#include "features/shared/KeyboardRules.h"
#include "services/settings/SettingsStore.h"

#include <algorithm>

namespace tb {

// The system clock by default; setClock swaps in another for tests.
BrowsingViewModel::BrowsingViewModel(QObject* parent) : QObject(parent), clock_(&ServiceClock::system()) {}

void BrowsingViewModel::setEnvironment(QObject* environment) {
    if (environment_ == environment) {
        return;
    }
    environment_ = environment;
    // Null when the environment does not implement UsageQuerying; loadLatestDetail then shows no
    // detail. Setting an environment overwrites any queries given through setQueries.
    queries_ = dynamic_cast<UsageQuerying*>(environment);
    emit environmentChanged();
}

QObject* BrowsingViewModel::settings() const {
    return settings_.data();
}

void BrowsingViewModel::setSettings(QObject* settings) {
    // Any QObject that is no SettingsStore becomes null, so tokenLocale falls back to the active
    // language.
    auto* store = qobject_cast<SettingsStore*>(settings);
    if (settings_ == store) {
        return;
    }
    // Drops the old store's connection first, so a replaced store no longer triggers refreshes.
    disconnect(settingsConnection_);
    settings_ = store;
    if (store) {
        settingsConnection_ =
            connect(store, &SettingsStore::tokenUnitLanguageChanged, this, [this] { refreshTexts(); });
    }
    emit settingsChanged();
    // Refreshes even when the store becomes null, since the token locale may differ.
    refreshTexts();
}

void BrowsingViewModel::setLocalization(QObject* localization) {
    if (localization_ == localization) {
        return;
    }
    disconnect(localizationConnection_);
    localization_ = localization;
    if (localization) {
        // A string-based connection, because the object's class is unknown here; it only forms
        // when the object has a languageChanged() signal.
        localizationConnection_ =
            connect(localization, SIGNAL(languageChanged()), this, SLOT(refreshTexts()));
    }
    emit localizationChanged();
    refreshTexts();
}

void BrowsingViewModel::setWindowMemory(QObject* memory) {
    if (windowMemory_ != memory) {
        windowMemory_ = memory;
        emit windowMemoryChanged();
    }
}

// For a place named sessions and the name selection, the property read is
// "place.sessions.selection". Without a memory object this returns an invalid QVariant.
QVariant BrowsingViewModel::recalled(const char* name) const {
    return windowMemory_ ? windowMemory_->property(
                               (QByteArray(placeMemoryPrefix) + placeName() + "." + name).constData())
                         : QVariant();
}

void BrowsingViewModel::remember(const char* name, const QVariant& value) {
    if (windowMemory_) {
        windowMemory_->setProperty((QByteArray(placeMemoryPrefix) + placeName() + "." + name).constData(),
                                   value);
    }
}

// An empty stored string counts as no selection, as in select.
std::optional<std::string> BrowsingViewModel::recalledSelection() const {
    const QString key = recalled("selection").toString();
    return key.isEmpty() ? std::nullopt : std::optional<std::string>(key.toStdString());
}

std::string BrowsingViewModel::tokenLocale() const {
    if (settings_) {
        return settings_->tokenFormatLocale();
    }
    // Without a settings store, simplified Chinese gives "zh-Hans" and every other language gives
    // "en".
    return ActiveLanguage::get() == Language::simplifiedChinese ? "zh-Hans" : "en";
}

QString BrowsingViewModel::selection() const {
    return selection_ ? QString::fromStdString(*selection_) : QString();
}

void BrowsingViewModel::select(const QString& key) {
    setSelection(key.isEmpty() ? std::nullopt : std::optional<std::string>(key.toStdString()));
}

// Any index outside the list, including -1, clears the selection.
void BrowsingViewModel::selectIndex(int index) {
    if (index >= 0 && index < listCount()) {
        setSelection(keyAt(index));
    } else {
        setSelection(std::nullopt);
    }
}

void BrowsingViewModel::clickIndex(int index, int modifiers) {
    // Ctrl on a row that is not chosen chooses it, as a plain click does.
    if ((modifiers & Qt::ControlModifier) && index == selectedIndex()) {
        setSelection(std::nullopt);
        return;
    }
    selectIndex(index);
}

bool BrowsingViewModel::moveSelection(int key, int pageRows) {
    // A negative target means no row to move to. The call still returns true for a key that moves
    // in the list, such as Up on the first row.
    const int target = KeyboardRules::rowForKey(key, selectedIndex(), listCount(), pageRows);
    if (target < 0) {
        return KeyboardRules::movesInList(key);
    }
    selectIndex(target);
    return true;
}

// A selection whose key is no longer listed gives -1 while selection_ stays set.
int BrowsingViewModel::selectedIndex() const {
    if (!selection_) {
        return -1;
    }
    const int count = listCount();
    for (int i = 0; i < count; ++i) {
        if (keyAt(i) == *selection_) {
            return i;
        }
    }
    return -1;
}

void BrowsingViewModel::setSelection(std::optional<std::string> key) {
    // An unchanged key returns early, so no detail is loaded twice.
    if (key == selection_) {
        return;
    }
    selection_ = key;
    remember("selection", selection());
    emit selectionChanged();
    // The detail load starts after the memory and the signal are updated; key is moved only after
    // selection_ has taken its copy.
    loadDetail(std::move(key));
}

// An empty string when the list has no error.
QString BrowsingViewModel::listError() const {
    return listLoad_.error() ? QString::fromStdString(*listLoad_.error()) : QString();
}

QString BrowsingViewModel::detailError() const {
    return detailLoad_.error() ? QString::fromStdString(*detailLoad_.error()) : QString();
}

// The base only emits textsChanged; overrides also refresh their row models.
void BrowsingViewModel::refreshTexts() {
    emit textsChanged();
}

} // namespace tb
