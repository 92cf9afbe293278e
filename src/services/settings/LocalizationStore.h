#pragma once

#include "core/l10n/Language.h"

#include <QObject>
#include <memory>
#include <optional>

namespace tb {

class SettingsDomain;

// The observable language choice. One shared instance on the GUI thread;
// texts themselves read the process-wide ActiveLanguage from any thread.
class LocalizationStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
    Q_PROPERTY(int tickForceRedraw READ tickForceRedraw NOTIFY tickForceRedrawChanged)

public:
    static constexpr const char* userDefaultsKey = "app.language";

    // Created on first use with the application's settings domain.
    static LocalizationStore& shared();

    // Loads the stored choice from `defaults` and makes it the active language.
    explicit LocalizationStore(std::shared_ptr<SettingsDomain> defaults, QObject* parent = nullptr);

    // Absent until the user has chosen a language or a valid choice was loaded.
    std::optional<Language> language() const { return language_; }
    // The language's code, or an empty text when none was chosen.
    QString languageCode() const;
    int tickForceRedraw() const { return tickForceRedraw_; }

    // Makes `language` active, tells observers (also when unchanged) and stores it.
    void set(Language language);

signals:
    void languageChanged();
    void tickForceRedrawChanged();

private:
    std::shared_ptr<SettingsDomain> defaults_;
    std::optional<Language> language_;
    int tickForceRedraw_ = 0;
};

} // namespace tb
