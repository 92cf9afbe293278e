#pragma once

#include "core/pricing/PricingCatalogRow.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QVariantMap>
#include <vector>

namespace tb {

// The read-only price catalogue sheet: the rows it is given, in that order,
// with prices in US dollars per million tokens and a badge naming where
// each row's prices come from. It never loads rows itself.
class PricingCatalogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    enum Role {
        displayNameRole = Qt::UserRole + 1,
        inputRole,
        cachedRole,
        outputRole,
        cacheCreateRole,
        cacheCreateMissingRole, // shown as "—" in the tertiary colour
        badgeRole,
        badgeKindRole, // "live", "local" or "seed": the badge's colour
        showsEditSymbolRole,
        editHelpRole,
    };

    explicit PricingCatalogModel(QObject* parent = nullptr);

    void setRows(std::vector<PricingCatalogRow> rows);
    const std::vector<PricingCatalogRow>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantMap texts() const;
    // Re-announces every text after a language switch.
    void retranslate();

    // A plain decimal with exactly `digits` fraction digits in `locale`.
    static QString formatPrice(double value, int digits, const QLocale& locale = QLocale::system());
    // "litellm" → "live", "local" → "local", anything else → "seed".
    static QString badgeKind(const std::string& priceSource);
    static QString badgeLabel(const std::string& priceSource);

signals:
    void textsChanged();
    void rowsChanged();

private:
    std::vector<PricingCatalogRow> rows_;
};

} // namespace tb
