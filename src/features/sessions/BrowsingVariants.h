#pragma once

#include "features/sessions/EventRows.h"
#include "features/sessions/SessionRowMetadata.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tb {

// The plain texts above as the maps and lists that QML delegates bind to.
inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QVariantList toVariant(const std::vector<SessionMetadataItem>& items);
QVariantList toVariant(const std::vector<EventDetailRow>& rows);
QVariantMap toVariant(const EventRowTexts& texts);
QVariantMap toVariant(const EventColumnTitles& titles);
// A stat cell: {label, value, tone}.
QVariantMap statCell(const std::string& label, const std::string& value, const char* tone);

} // namespace tb
