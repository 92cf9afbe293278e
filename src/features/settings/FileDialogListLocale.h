#pragma once

#include "core/l10n/Language.h"

#include <QIdentityProxyModel>
#include <QLocale>

namespace tb {

// The list of Qt's own file dialog (used where no portal answers) in the
// application's language: a folder's type reads in that language (Qt's
// translation knows the word only under the dialog's name, not the icon
// provider's that the list asks) and the modification dates take that
// language's locale instead of the system's, which the list always uses.
class FileDialogListLocale : public QIdentityProxyModel {
    Q_OBJECT

public:
    static constexpr int typeColumn = 2;
    static constexpr int dateColumn = 3;

    explicit FileDialogListLocale(QLocale locale, QObject* parent = nullptr);

    // The locale of `language`: the system's when it speaks that language,
    // else the language's own.
    static QLocale localeFor(Language language, const QLocale& system = QLocale::system());

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QLocale locale_;
};

} // namespace tb
