#pragma once

// moc cannot parse <concepts>, which the coroutine and clock headers bring in.
#ifndef Q_MOC_RUN
#include <functional>
#endif
#include <QAbstractListModel>
#include <QVariantMap>

namespace tb {

// A list model whose rows its owner describes: each row has a kind, a key
// and a map of display values, built when a delegate asks for it, so only the
// rows on screen are formatted. The owner announces its changes through the
// begin/end helpers.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RowRole };

    struct Source {
        std::function<int()> count;
        std::function<QString(int)> kind;
        std::function<QString(int)> key;
        std::function<QVariantMap(int)> row;
    };

    explicit RowListModel(Source source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // The display values of a row, for a delegate or a test.
    Q_INVOKABLE QVariantMap rowAt(int index) const;
    Q_INVOKABLE QString keyAt(int index) const;

    void reset(const std::function<void()>& change);
    void insert(int first, int last, const std::function<void()>& change);
    void remove(int first, int last, const std::function<void()>& change);
    void changed(int first, int last);
    // Every row's texts again (a language or token-unit change).
    void refreshAll();

signals:
    void countChanged();

private:
    Source source_;
};

} // namespace tb
