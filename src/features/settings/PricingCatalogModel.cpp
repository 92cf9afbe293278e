/*
 * Exposes pricing rows to a list view through named roles. Each price is formatted as text, and
 * the source badge and edit marker are derived from the row's price source. setRows replaces the
 * whole list with a model reset. retranslate refreshes only the texts that depend on the language.
 */
#include "features/settings/PricingCatalogModel.h"

#include "features/settings/SettingsTexts.h"

#include <cmath>

namespace tb {

using SettingsTexts::fromUtf8;
using SettingsTexts::pick;

PricingCatalogModel::PricingCatalogModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is replaced as a whole, so a reset is used rather than row inserts; rowsChanged follows
// for bindings that read the row count.
void PricingCatalogModel::setRows(std::vector<PricingCatalogRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    emit rowsChanged();
}

int PricingCatalogModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : count();
}

// Fixed-point with a set number of decimals. For example, 0.3 with 3 digits gives 0.300, using the
// locale's own decimal separator.
QString PricingCatalogModel::formatPrice(double value, int digits, const QLocale& locale) {
    return locale.toString(value, 'f', digits);
}

// Any source other than litellm or local, including an empty one, is treated as seed.
QString PricingCatalogModel::badgeKind(const std::string& priceSource) {
    if (priceSource == "litellm") {
        return QStringLiteral("live");
    }
    if (priceSource == "local") {
        return QStringLiteral("local");
    }
    return QStringLiteral("seed");
}

QString PricingCatalogModel::badgeLabel(const std::string& priceSource) {
    if (priceSource == "litellm") {
        return pick("LIVE", "实时");
    }
    if (priceSource == "local") {
        return pick("LOCAL", "本地");
    }
    return pick("SEED", "内置");
}

QVariant PricingCatalogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const PricingCatalogRow& row = rows_[static_cast<std::size_t>(index.row())];
    // Not greater than zero covers zero, negatives and NaN alike.
    const bool cacheCreateMissing = !(row.cacheCreationPrice > 0);
    switch (role) {
    case displayNameRole:
        return fromUtf8(row.displayName);
    case inputRole:
        return formatPrice(row.inputPrice, 2);
    case cachedRole:
        return formatPrice(row.cachedInputPrice, 3);
    case outputRole:
        return formatPrice(row.outputPrice, 2);
    case cacheCreateRole:
        // A dash stands for a missing cache-creation price, such as 0 or NaN, instead of printing
        // 0.00.
        return cacheCreateMissing ? QStringLiteral("—") : formatPrice(row.cacheCreationPrice, 2);
    case cacheCreateMissingRole:
        return cacheCreateMissing;
    case badgeRole:
        return badgeLabel(row.priceSource);
    case badgeKindRole:
        return badgeKind(row.priceSource);
    case showsEditSymbolRole:
        // Only non-official rows whose price comes from a local source get the edit symbol.
        return !row.isOfficial && row.priceSource == "local";
    case editHelpRole:
        return row.note ? fromUtf8(*row.note) : pick("This row was edited locally.", "该行已被本地修改。");
    default:
        return {};
    }
}

QHash<int, QByteArray> PricingCatalogModel::roleNames() const {
    return {
        {displayNameRole, "displayName"},
        {inputRole, "input"},
        {cachedRole, "cached"},
        {outputRole, "output"},
        {cacheCreateRole, "cacheCreate"},
        {cacheCreateMissingRole, "cacheCreateMissing"},
        {badgeRole, "badge"},
        {badgeKindRole, "badgeKind"},
        {showsEditSymbolRole, "showsEditSymbol"},
        {editHelpRole, "editHelp"},
    };
}

QVariantMap PricingCatalogModel::texts() const {
    return {
        {"title", pick("Pricing Catalog", "价目表")},
        {"subtitle", pick("USD per million tokens", "美元 / 百万 token")},
        {"done", pick("Done", "完成")},
        {"model", pick("Model", "模型")},
        {"input", pick("Input", "输入")},
        {"cached", pick("Cached", "缓存读取")},
        {"output", pick("Output", "输出")},
        {"cacheCreate", pick("Cache create", "缓存创建")},
    };
}

// Badge labels and edit help are the row texts chosen through pick, so only those roles are
// refreshed and the formatted prices stay as they are. An empty list is skipped because
// index(count() - 1) would then be -1.
void PricingCatalogModel::retranslate() {
    emit textsChanged();
    if (!rows_.empty()) {
        emit dataChanged(index(0), index(count() - 1), {badgeRole, editHelpRole});
    }
}

} // namespace tb
