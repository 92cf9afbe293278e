#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include "app/seams/UsageQuerying.h"
#include "services/platform/ServiceClock.h"

#include <string>
#endif
#include <QObject>
#include <QPointer>

namespace tb {

class SettingsStore;

// What the History and Sessions view models share: the queries they load
// from (the application state, or a test's fake), the settings store whose
// token-format locale every token count takes, the clock of waits and
// relative times, and one signal for every text that a language or token-unit
// change redraws.
class BrowsingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(QObject* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QObject* localization READ localization WRITE setLocalization NOTIFY localizationChanged)

public:
    explicit BrowsingViewModel(QObject* parent = nullptr);

    QObject* environment() const { return environment_; }
    // The application state from the QML context; it must implement UsageQuerying.
    void setEnvironment(QObject* environment);
    QObject* settings() const;
    void setSettings(QObject* settings);
    QObject* localization() const { return localization_; }
    void setLocalization(QObject* localization);

    // For tests: queries that are no QObject, and a fake clock.
    void setQueries(UsageQuerying* queries) { queries_ = queries; }
    void setClock(ServiceClock& clock) { clock_ = &clock; }

    // "en_US", "en" or "zh-Hans"; without a settings store, the active language's.
    std::string tokenLocale() const;
    ServiceClock& clock() const { return *clock_; }

signals:
    void environmentChanged();
    void settingsChanged();
    void localizationChanged();
    void textsChanged();

protected:
    UsageQuerying* queries() const { return queries_; }

protected slots:
    // Redraws every text; subclasses also refresh their row models.
    virtual void refreshTexts();

private:
    QPointer<QObject> environment_;
    QPointer<SettingsStore> settings_;
    QPointer<QObject> localization_;
    UsageQuerying* queries_ = nullptr;
    ServiceClock* clock_;
    QMetaObject::Connection settingsConnection_;
    QMetaObject::Connection localizationConnection_;
};

} // namespace tb
