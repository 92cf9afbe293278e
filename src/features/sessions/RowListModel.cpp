/*
 * Adapts the owner's Source callbacks to a Qt list model. Each data request calls the callbacks,
 * so rows are formatted only when asked for. The reset, insert and remove helpers wrap the owner's
 * change in the matching begin and end notifications, then emit countChanged. The owner must
 * change its data only inside those change callbacks.
 */
#include "features/sessions/RowListModel.h"

namespace tb {

RowListModel::RowListModel(Source source, QObject* parent)
    : QAbstractListModel(parent), source_(std::move(source)) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no child rows.
    return parent.isValid() ? 0 : source_.count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    // An out-of-range row gives an invalid QVariant instead of calling the source.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case KindRole:
        return source_.kind(index.row());
    case KeyRole:
        return source_.key(index.row());
    case RowRole:
        return source_.row(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {RowRole, "row"}};
}

QVariantMap RowListModel::rowAt(int index) const {
    return index >= 0 && index < rowCount() ? source_.row(index) : QVariantMap();
}

QString RowListModel::keyAt(int index) const {
    return index >= 0 && index < rowCount() ? source_.key(index) : QString();
}

void RowListModel::reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
    emit countChanged();
}

void RowListModel::insert(int first, int last, const std::function<void()>& change) {
    // An empty range still applies the change but sends no notifications and no countChanged.
    if (last < first) {
        change();
        return;
    }
    // Views see the old rows until begin and the new rows after end, so the change must run
    // between them.
    beginInsertRows({}, first, last);
    change();
    endInsertRows();
    emit countChanged();
}

void RowListModel::remove(int first, int last, const std::function<void()>& change) {
    if (last < first) {
        change();
        return;
    }
    beginRemoveRows({}, first, last);
    change();
    endRemoveRows();
    emit countChanged();
}

void RowListModel::changed(int first, int last) {
    // An empty range emits nothing, for example refreshAll on an empty model, which passes 0 and
    // -1.
    if (last >= first) {
        emit dataChanged(index(first), index(last));
    }
}

void RowListModel::refreshAll() {
    changed(0, rowCount() - 1);
}

} // namespace tb
