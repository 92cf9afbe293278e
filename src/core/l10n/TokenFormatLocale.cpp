#include "core/l10n/TokenFormatLocale.h"

// Placeholder until the texts land.
namespace tb {
std::string tokenFormatLocaleNonisolated(const SettingsDomain&) { return "en"; }
} // namespace tb
