/*
 * Backs the main window: which of three tabs shows, the active provider filter and its menu, the
 * update badge, and toolbar labels. QML hands it the app environment, settings store, updater and
 * window memory through setters; each setter drops the old object's connections and re-emits the
 * signals its properties depend on. The content identity, the filter's raw value joined with a
 * reload counter, changes on a filter change or Reload, and each such change and each tab switch
 * erases the browsing views' remembered places from the window memory.
 */
#include "features/mainwindow/MainWindowModel.h"

#include "app/AppEnvironment.h"
#include "features/dashboard/DashboardTexts.h"
#include "features/mainwindow/WindowOpener.h"
#include "features/menubar/MenuBarSections.h"
#include "features/sessions/BrowsingViewModel.h"
#include "services/settings/SettingsStore.h"

#include <QMetaProperty>

namespace tb {

namespace {

// Picks the English or Chinese text through pickText and converts it for QML.
QString text(const char* english, const char* chinese) {
    return QString::fromStdString(pickText(english, chinese));
}

// The window memory's entry for the selected tab.
constexpr const char* tabMemoryName = "mainWindowTab";

// A filter's raw value is its identity in the menu and in the content identity.
QString raw(ProviderFilter filter) {
    return QString::fromLatin1(rawValue(filter));
}

} // namespace

MainWindowModel::MainWindowModel(QObject* parent) : QObject(parent) {}

QObject* MainWindowModel::environment() const {
    return environment_.data();
}

void MainWindowModel::setEnvironment(QObject* environment) {
    // Disconnecting first keeps a replaced environment from still driving this model.
    if (environment_) {
        disconnect(environment_, nullptr, this, nullptr);
    }
    // qobject_cast gives null for any object that is not an AppEnvironment, which then reads as no
    // environment and the all filter.
    environment_ = qobject_cast<AppEnvironment*>(environment);
    // Recorded before connecting, so the first filter signal compares against the state this
    // setter saw.
    lastIdentity_ = contentIdentity();
    if (environment_) {
        connect(environment_, &AppEnvironment::providerFilterChanged, this, [this] {
            emit filterChanged();
            // A write of the same value leaves the identity and so the content alone.
            const QString identity = contentIdentity();
            if (identity != lastIdentity_) {
                lastIdentity_ = identity;
                // The remembered places belong to content under the old filter, so they are
                // dropped before the views reload.
                forgetTabPlaces();
                emit contentIdentityChanged();
            }
        });
    }
    // Emitted unconditionally, since a new environment may bring a different filter and identity.
    emit environmentChanged();
    emit filterChanged();
    emit contentIdentityChanged();
}

QObject* MainWindowModel::settings() const {
    return settings_.data();
}

void MainWindowModel::setSettings(QObject* settings) {
    if (settings_) {
        disconnect(settings_, nullptr, this, nullptr);
    }
    settings_ = qobject_cast<SettingsStore*>(settings);
    if (settings_) {
        // Enabling or disabling a provider changes which filters the menu lists.
        connect(settings_, &SettingsStore::enabledProvidersChanged, this, &MainWindowModel::filterChanged);
    }
    emit environmentChanged();
    emit filterChanged();
}

void MainWindowModel::setUpdater(QObject* updater) {
    if (updater_) {
        disconnect(updater_, nullptr, this, nullptr);
    }
    updater_ = updater;
    // The controller publishes an `updateAvailability` object with `version`
    // and `primaryAction`, each announcing its changes.
    if (QObject* availability =
            updater_ ? updater_->property("updateAvailability").value<QObject*>() : nullptr) {
        const QMetaObject* meta = availability->metaObject();
        // Starting at propertyOffset skips properties inherited from base classes; every notify
        // signal of the availability object is wired to updateBadgeChanged so the badge re-reads.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            if (meta->property(i).hasNotifySignal()) {
                connect(availability, meta->property(i).notifySignal(), this,
                        metaObject()->method(metaObject()->indexOfSignal("updateBadgeChanged()")));
            }
        }
    }
    emit environmentChanged();
    emit updateBadgeChanged();
}

QString MainWindowModel::contentIdentity() const {
    // The filter's raw value, a dash and the reload count: raw value "x" after two reloads gives
    // "x-2".
    return raw(currentFilter()) + "-" + QString::number(reloadToken_);
}

QString MainWindowModel::contentSource() const {
    // Each tab maps to a fixed QML page; a value outside the three gives an empty source.
    switch (tab_) {
    case Tab::dashboard:
        return "qrc:/Tallybrook/dashboard/DashboardView.qml";
    case Tab::history:
        return "qrc:/Tallybrook/history/HistoryView.qml";
    case Tab::sessions:
        return "qrc:/Tallybrook/sessions/SessionsView.qml";
    }
    return {};
}

QStringList MainWindowModel::tabLabels() const {
    return {text("Dashboard", "仪表盘"), text("History", "历史"), text("Sessions", "会话")};
}

QStringList MainWindowModel::tabSymbols() const {
    // Same order as tabLabels, so index i of both describes one tab.
    return {"chart.bar.xaxis", "calendar", "list.bullet.rectangle"};
}

ProviderFilter MainWindowModel::currentFilter() const {
    return environment_ ? environment_->providerFilter() : ProviderFilter::all;
}

std::vector<ProviderFilter> MainWindowModel::visibleFilters() const {
    // Without settings no provider counts as enabled, so only the all filter is listed.
    const std::set<std::string> enabled = settings_ ? settings_->enabledProviders() : std::set<std::string>{};
    std::vector<ProviderFilter> filters;
    for (ProviderFilter filter : allProviderFilters) {
        // All is always offered; other filters appear only when enabled, in allProviderFilters
        // order.
        if (filter == ProviderFilter::all || enabled.contains(rawValue(filter))) {
            filters.push_back(filter);
        }
    }
    return filters;
}

QString MainWindowModel::filterTitle(ProviderFilter filter) {
    switch (filter) {
    case ProviderFilter::all:
        return text("All providers", "全部 Provider");
    case ProviderFilter::codex:
        // Product names stay untranslated in both languages.
        return "Codex";
    case ProviderFilter::claude:
        return "Claude";
    }
    return {};
}

QString MainWindowModel::filterTitle() const {
    return filterTitle(currentFilter());
}

QVariantList MainWindowModel::filterEntries() const {
    QVariantList entries;
    const ProviderFilter current = currentFilter();
    for (ProviderFilter filter : visibleFilters()) {
        entries.append(QVariantMap{
            {"raw", raw(filter)}, {"title", filterTitle(filter)}, {"checked", raw(filter) == raw(current)}});
    }
    return entries;
}

int MainWindowModel::checkedFilterIndex() const {
    // Returns -1 when the current filter is not listed, as when a provider stays selected after
    // being disabled in settings.
    const QVariantList entries = filterEntries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].toMap().value("checked").toBool()) {
            return i;
        }
    }
    return -1;
}

namespace {
std::optional<std::string> availabilityText(const QObject* updater, const char* name) {
    const QObject* availability =
        updater ? updater->property("updateAvailability").value<QObject*>() : nullptr;
    const QVariant value = availability ? availability->property(name) : QVariant();
    // Invalid, null and empty values all count as absent, so an empty version string shows no
    // badge.
    if (!value.isValid() || value.isNull() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}
} // namespace

bool MainWindowModel::showUpdateBadge() const {
    // Either a version or a primary action alone is enough to show the badge.
    return availabilityText(updater_, "version").has_value() ||
           availabilityText(updater_, "primaryAction").has_value();
}

QVariantMap MainWindowModel::updateBadge() const {
    // The badge content comes from the version only; with just a primary action, MenuBarSections
    // receives nullopt.
    return MenuBarSections::updateBadge(availabilityText(updater_, "version"));
}

void MainWindowModel::installUpdate() {
    if (updater_) {
        // Called by name, so no updater type is needed here; if the object has no such method the
        // call returns false, which is ignored.
        QMetaObject::invokeMethod(updater_, "installAvailableUpdate");
    }
}

QString MainWindowModel::filterAccessibleName() const {
    return text("Show", "显示");
}
QString MainWindowModel::filterHelp() const {
    return text("Choose which tools to include in this view.", "选择这个页面要显示哪些工具。");
}
QString MainWindowModel::reloadLabel() const {
    return text("Reload", "重新加载");
}
QString MainWindowModel::openSettingsLabel() const {
    return text("Open Settings", "打开设置");
}
QString MainWindowModel::openSettingsHelp() const {
    return text("Open Settings to adjust tracking, display, and advanced options.",
                "打开设置，调整追踪、显示和高级选项。");
}

void MainWindowModel::setWindowMemory(QObject* memory) {
    windowMemory_ = memory;
    if (windowMemory_) {
        bool known = false;
        // Only an int from 0 to 2 restores a tab; the ok flag tells a stored 0 apart from a
        // missing or non-numeric entry, which keeps the default.
        const int kept = windowMemory_->property(tabMemoryName).toInt(&known);
        if (known && kept >= 0 && kept <= 2) {
            tab_ = static_cast<Tab>(kept);
            emit tabChanged();
        }
    }
    emit environmentChanged();
}

void MainWindowModel::selectTab(int index) {
    // Out-of-range indexes and the current tab are ignored, so reselecting a tab keeps its
    // remembered places.
    if (index < 0 || index > 2 || index == tab()) {
        return;
    }
    tab_ = static_cast<Tab>(index);
    if (windowMemory_) {
        // Stored as the index that setWindowMemory reads back for the next window.
        windowMemory_->setProperty(tabMemoryName, index);
    }
    // A tab switch drops every view's remembered place, so a returning tab starts fresh.
    forgetTabPlaces();
    emit tabChanged();
}

void MainWindowModel::selectFilter(const QString& rawText) {
    const auto filter = providerFilterFromRawValue(rawText.toStdString());
    if (!filter || !environment_) {
        return;
    }
    // The state logs and refreshes only when the value changes.
    environment_->setProviderFilter(*filter);
}

void MainWindowModel::forgetTabPlaces() {
    if (!windowMemory_) {
        return;
    }
    for (const QByteArray& name : windowMemory_->dynamicPropertyNames()) {
        // Only dynamic properties under the browsing views' prefix are cleared; setting an invalid
        // QVariant removes a dynamic property, so other entries such as the tab stay.
        if (name.startsWith(BrowsingViewModel::placeMemoryPrefix)) {
            windowMemory_->setProperty(name.constData(), QVariant());
        }
    }
}

void MainWindowModel::reload() {
    // Bumping the counter changes the identity even under the same filter, so the content reloads.
    ++reloadToken_;
    forgetTabPlaces();
    // lastIdentity_ follows, so a later filter signal compares against the reloaded state.
    lastIdentity_ = contentIdentity();
    emit contentIdentityChanged();
}

void MainWindowModel::openSettings() {
    WindowOpener::show("settings");
}

} // namespace tb
