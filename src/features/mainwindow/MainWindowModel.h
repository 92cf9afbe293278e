#pragma once

#include "core/analytics/ProviderFilter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <set>
#include <string>
#include <vector>

namespace tb {

class AppEnvironment;
class SettingsStore;

// The main window's toolbar and tab choice: the selected tab, the reload
// counter, the provider filter menu, and the identity of the tab content
// (filter raw value, "-", reload counter), whose change rebuilds the content.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY environmentChanged)
    Q_PROPERTY(QObject* updater READ updater WRITE setUpdater NOTIFY environmentChanged)
    // What the hosting window keeps while its content is built anew (a
    // language change rebuilds it): the selected tab lives on there.
    Q_PROPERTY(QObject* windowMemory READ windowMemory WRITE setWindowMemory NOTIFY environmentChanged)

    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(int reloadToken READ reloadToken NOTIFY contentIdentityChanged)
    Q_PROPERTY(QString contentIdentity READ contentIdentity NOTIFY contentIdentityChanged)
    Q_PROPERTY(QString contentSource READ contentSource NOTIFY tabChanged)

    Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
    Q_PROPERTY(QStringList tabSymbols READ tabSymbols CONSTANT)
    Q_PROPERTY(bool showFilterMenu READ showFilterMenu NOTIFY filterChanged)
    Q_PROPERTY(QString filterTitle READ filterTitle NOTIFY filterChanged)
    // {raw, title, checked} per entry of the menu.
    Q_PROPERTY(QVariantList filterEntries READ filterEntries NOTIFY filterChanged)
    Q_PROPERTY(int checkedFilterIndex READ checkedFilterIndex NOTIFY filterChanged)
    Q_PROPERTY(bool showUpdateBadge READ showUpdateBadge NOTIFY updateBadgeChanged)
    // What the shared update badge shows (symbol, help, accessibility name).
    Q_PROPERTY(QVariantMap updateBadge READ updateBadge NOTIFY updateBadgeChanged)

    Q_PROPERTY(QString filterAccessibleName READ filterAccessibleName CONSTANT)
    Q_PROPERTY(QString filterHelp READ filterHelp CONSTANT)
    Q_PROPERTY(QString reloadLabel READ reloadLabel CONSTANT)
    Q_PROPERTY(QString openSettingsLabel READ openSettingsLabel CONSTANT)
    Q_PROPERTY(QString openSettingsHelp READ openSettingsHelp CONSTANT)

public:
    enum class Tab { dashboard, history, sessions };

    explicit MainWindowModel(QObject* parent = nullptr);

    QObject* environment() const;
    void setEnvironment(QObject* environment);
    QObject* settings() const;
    void setSettings(QObject* settings);
    QObject* updater() const { return updater_; }
    void setUpdater(QObject* updater);
    QObject* windowMemory() const { return windowMemory_; }
    // Takes the tab the window's earlier content showed, and keeps every
    // later choice there.
    void setWindowMemory(QObject* memory);

    int tab() const { return static_cast<int>(tab_); }
    int reloadToken() const { return reloadToken_; }
    QString contentIdentity() const;
    // The QML file of the selected tab.
    QString contentSource() const;

    QStringList tabLabels() const;
    QStringList tabSymbols() const;
    bool showFilterMenu() const { return visibleFilters().size() >= 2; }
    QString filterTitle() const;
    QVariantList filterEntries() const;
    // The entry of the filter in force, where the menu opened by the keys
    // starts (-1 when none shows).
    int checkedFilterIndex() const;
    bool showUpdateBadge() const;
    QVariantMap updateBadge() const;
    // The badge's press: the update controller installs the waiting update.
    Q_INVOKABLE void installUpdate();

    QString filterAccessibleName() const;
    QString filterHelp() const;
    QString reloadLabel() const;
    QString openSettingsLabel() const;
    QString openSettingsHelp() const;

    // `all` always, then codex and claude when enabled.
    std::vector<ProviderFilter> visibleFilters() const;
    static QString filterTitle(ProviderFilter filter);
    ProviderFilter currentFilter() const;

    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void selectFilter(const QString& raw);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openSettings();

signals:
    void environmentChanged();
    void tabChanged();
    void contentIdentityChanged();
    void filterChanged();
    void updateBadgeChanged();

private:
    // A tab's view built anew by the user (another tab, filter or Reload)
    // starts afresh: what the views kept in the window's memory goes.
    void forgetTabPlaces();

    QPointer<AppEnvironment> environment_;
    QPointer<SettingsStore> settings_;
    QPointer<QObject> updater_;
    QPointer<QObject> windowMemory_;
    Tab tab_ = Tab::dashboard;
    int reloadToken_ = 0;
    QString lastIdentity_;
};

} // namespace tb
