#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "app/seams/UsageQuerying.h"
#include "features/sessions/BrowsingFormat.h"
#include "features/sessions/LatestLoad.h"
#include "services/platform/ServiceClock.h"

#include <optional>
#include <string>
#endif
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace tb {

class SettingsStore;

// What the History and Sessions view models share: the queries they load
// from (the application state, or a test's fake), the settings store whose
// token-format locale every token count takes, the clock of waits and
// relative times, one signal for every text that a language or token-unit
// change redraws, and the two columns' loads (the list and the detail) with
// the state each column shows.
class BrowsingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QObject* localization READ localization WRITE setLocalization NOTIFY localizationChanged)
    Q_PROPERTY(QObject* windowMemory READ windowMemory WRITE setWindowMemory NOTIFY windowMemoryChanged)
    Q_PROPERTY(QString selection READ selection WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool loadingList READ loadingList NOTIFY stateChanged)
    Q_PROPERTY(bool loadingDetail READ loadingDetail NOTIFY stateChanged)
    Q_PROPERTY(QString listError READ listError NOTIFY stateChanged)
    Q_PROPERTY(QString detailError READ detailError NOTIFY stateChanged)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString sidebarMode READ sidebarMode NOTIFY stateChanged)
    // "loading", "error", "detail" or "placeholder".
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY stateChanged)

public:
    using SidebarState = tb::SidebarState;
    using DetailState = tb::DetailState;

    explicit BrowsingViewModel(QObject* parent = nullptr);

    QObject* environment() const { return environment_; }
    // The application state from the QML context; it must implement UsageQuerying.
    void setEnvironment(QObject* environment);
    QObject* settings() const;
    void setSettings(QObject* settings);
    QObject* localization() const { return localization_; }
    void setLocalization(QObject* localization);

    // Where the user's place in the view (the chosen row, what they expanded
    // or searched) is kept while the window builds its content anew in
    // another language; the view takes it back when it starts. None keeps
    // nothing.
    // Its entries' names start with `placeMemoryPrefix`.
    static constexpr const char* placeMemoryPrefix = "place.";
    QObject* windowMemory() const { return windowMemory_; }
    void setWindowMemory(QObject* memory);

    // For tests: queries that are no QObject, and a fake clock.
    void setQueries(UsageQuerying* queries) { queries_ = queries; }
    void setClock(ServiceClock& clock) { clock_ = &clock; }

    // "en_US", "en" or "zh-Hans"; without a settings store, the active language's.
    std::string tokenLocale() const;
    ServiceClock& clock() const { return *clock_; }

    // The chosen list entry by its key (a day or a session identifier); an
    // empty key clears the selection. Each change loads that entry's detail.
    QString selection() const;
    void select(const QString& key);
    Q_INVOKABLE void selectIndex(int index);
    int selectedIndex() const;
    // A click on a row: chooses it, or, with Ctrl held on the chosen row,
    // clears the choice as desktop lists do.
    Q_INVOKABLE void clickIndex(int index, int modifiers);
    // A key pressed in the list: Up and Down move the choice by one row, Page
    // Up and Page Down by `pageRows`, Home and End go to the ends. Each move
    // loads the new row's detail as a click does. False for any other key.
    Q_INVOKABLE bool moveSelection(int key, int pageRows);

    bool loadingList() const { return listLoad_.busy(); }
    bool loadingDetail() const { return detailLoad_.busy(); }
    QString listError() const;
    QString detailError() const;
    SidebarState sidebarState() const { return sidebarStateOf(listLoad_, listIsEmpty()); }
    DetailState detailState() const { return detailStateOf(detailLoad_, detailIsPresent()); }
    QString sidebarMode() const { return modeName(sidebarState()); }
    QString detailMode() const { return modeName(detailState()); }
    const std::optional<std::string>& listErrorMessage() const { return listLoad_.error(); }
    const std::optional<std::string>& detailErrorMessage() const { return detailLoad_.error(); }

signals:
    void environmentChanged();
    void settingsChanged();
    void localizationChanged();
    void windowMemoryChanged();
    void textsChanged();
    void stateChanged();
    void selectionChanged();

protected:
    UsageQuerying* queries() const { return queries_; }
    virtual bool listIsEmpty() const = 0;
    virtual bool detailIsPresent() const = 0;
    virtual int listCount() const = 0;
    virtual const std::string& keyAt(int index) const = 0;
    virtual QCoro::Task<void> loadDetail(std::optional<std::string> key) = 0;

    void setSelection(std::optional<std::string> key);

    // The view's own entries in the window's memory, under `placeName()`.
    virtual const char* placeName() const = 0;
    QVariant recalled(const char* name) const;
    void remember(const char* name, const QVariant& value);
    // The selection the window kept, if any.
    std::optional<std::string> recalledSelection() const;

    // Loads the detail of `key` (none: no detail) as the newest detail load:
    // `fetch(queries, key)` asks for it, `show` shows the reply. A superseded
    // load, or one whose view model is gone, changes nothing.
    template <class Detail, class Fetch, class Show>
    QCoro::Task<void> loadLatestDetail(std::optional<std::string> key, Fetch fetch, Show show);

    std::optional<std::string> selection_;
    LatestLoad listLoad_;
    LatestLoad detailLoad_;

protected slots:
    // Redraws every text; subclasses also refresh their row models.
    virtual void refreshTexts();

private:
    QPointer<QObject> environment_;
    QPointer<SettingsStore> settings_;
    QPointer<QObject> localization_;
    QPointer<QObject> windowMemory_;
    UsageQuerying* queries_ = nullptr;
    ServiceClock* clock_;
    QMetaObject::Connection settingsConnection_;
    QMetaObject::Connection localizationConnection_;
};

#ifndef Q_MOC_RUN
template <class Detail, class Fetch, class Show>
QCoro::Task<void> BrowsingViewModel::loadLatestDetail(std::optional<std::string> key, Fetch fetch, Show show) {
    UsageQuerying* source = queries();
    if (!key || !source) {
        show(std::nullopt);
        detailLoad_.cancel();
        emit stateChanged();
        co_return;
    }
    const LatestLoad::Ticket request = detailLoad_.begin();
    emit stateChanged();

    QPointer<BrowsingViewModel> self(this);
    std::optional<Detail> detail;
    std::optional<std::string> failure;
    try {
        detail = co_await fetch(*source, std::move(*key));
    } catch (...) {
        failure = BrowsingFormat::describeFailure(std::current_exception());
    }
    // The view may have gone (a tab switch, a filter change, Reload), or a
    // newer selection owns the detail column.
    if (!self || !detailLoad_.isCurrent(request)) {
        co_return;
    }
    if (failure) {
        detailLoad_.fail(std::move(*failure));
    } else {
        detailLoad_.succeed();
        show(std::move(detail));
    }
    emit stateChanged();
}
#endif

} // namespace tb
