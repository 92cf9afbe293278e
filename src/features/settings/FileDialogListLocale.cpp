/*
 * Passes a file-system list through unchanged except for two display texts. A folder's type column
 * gets the file dialog's translated word for a folder, and the date column is formatted with a
 * chosen locale. localeFor picks that locale from the application's language. It keeps the system
 * locale whenever its language already matches.
 */
#include "features/settings/FileDialogListLocale.h"

#include <QCoreApplication>
#include <QFileSystemModel>

namespace tb {

FileDialogListLocale::FileDialogListLocale(QLocale locale, QObject* parent)
    : QIdentityProxyModel(parent), locale_(std::move(locale)) {}

QLocale FileDialogListLocale::localeFor(Language language, const QLocale& system) {
    const QLocale::Language wanted =
        language == Language::simplifiedChinese ? QLocale::Chinese : QLocale::English;
    // Only the language is compared, so a Chinese system locale of another territory, such as
    // Taiwan, is kept as is. A mismatch falls back to China or the United States.
    if (system.language() == wanted) {
        return system;
    }
    return wanted == QLocale::Chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                      : QLocale(QLocale::English, QLocale::UnitedStates);
}

QVariant FileDialogListLocale::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Any other role, a source that is not a QFileSystemModel or an invalid index goes straight to
    // the source's own value.
    if (role != Qt::DisplayRole || !files || !index.isValid()) {
        return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    // Files keep the source's own type text; only directories are rewritten.
    if (index.column() == typeColumn && files->isDir(source)) {
        return QCoreApplication::translate("QFileDialog", "Folder");
    }
    if (index.column() == dateColumn) {
        return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
}

} // namespace tb
