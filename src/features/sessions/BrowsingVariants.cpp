/*
 * Converts the session browser's row and title structs into QVariantMap and QVariantList shapes
 * for QML. Enums become their names through the kind and tone name functions, and strings pass
 * through qs. The map keys are what the QML delegates bind, so renaming one breaks a binding
 * without any compile error.
 */
#include "features/sessions/BrowsingVariants.h"

namespace tb {

QVariantList toVariant(const std::vector<SessionMetadataItem>& items) {
    QVariantList list;
    for (const auto& item : items) {
        list.append(QVariantMap{{"kind", QString(metadataKindName(item.kind))},
                                {"text", qs(item.text)},
                                {"help", qs(item.help)},
                                {"giveWay", metadataGiveWayRank(item.kind)}});
    }
    return list;
}

QVariantList toVariant(const std::vector<EventDetailRow>& rows) {
    QVariantList list;
    for (const auto& row : rows) {
        list.append(QVariantMap{{"kind", QString(detailKindName(row.kind))},
                                {"label", qs(row.label)},
                                {"value", qs(row.value)},
                                {"emphasized", row.emphasized},
                                {"tone", QString(toneName(row.valueTone))}});
    }
    return list;
}

QVariantMap toVariant(const EventRowTexts& texts) {
    return {{"time", qs(texts.time)},
            {"model", qs(texts.model)},
            {"inferred", texts.modelInferred},
            {"tokens", qs(texts.tokens)},
            {"cost", qs(texts.cost)}};
}

QVariantMap toVariant(const EventColumnTitles& titles) {
    return {{"time", qs(titles.time)},
            {"model", qs(titles.model)},
            {"tokens", qs(titles.tokens)},
            {"cost", qs(titles.cost)}};
}

// The stat cell's tone arrives as a C string and goes out as a QString name in the same label,
// value and tone shape.
QVariantMap statCell(const std::string& label, const std::string& value, const char* tone) {
    return {{"label", qs(label)}, {"value", qs(value)}, {"tone", QString(tone)}};
}

} // namespace tb
