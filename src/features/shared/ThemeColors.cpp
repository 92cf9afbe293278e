/*
 * Gives each tool and each model a fixed dashboard colour. Tool names are matched against two
 * known names, and model identifiers are hashed into a hue. Identifiers are first lower-cased with
 * ICU root rules, so letter case never changes the result. modelHash feeds one code point at a
 * time into the hash, modelHue keeps the hash modulo 360 as a fraction of a turn, and fromHsb
 * turns that hue into RGB at a fixed saturation and brightness. The Other key never reaches the
 * hash; modelColor returns the caller's grey for it.
 */
#include "features/shared/ThemeColors.h"

#include <cmath>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tb::DashboardTheme {

namespace {

// Full Unicode lower-casing of UTF-8 text (root rules), so "ABC" and "abc"
// hash alike.
icu::UnicodeString lowerCased(std::string_view text) {
    // ICU takes an int32 length, so the size is narrowed before the UTF-8 is decoded into UTF-16.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    return unicode;
}

bool isOtherKey(const icu::UnicodeString& lowered) {
    return lowered == icu::UnicodeString(otherSeriesKey.data(),
                                         static_cast<std::int32_t>(otherSeriesKey.size()),
                                         icu::UnicodeString::kInvariant);
}

} // namespace

ThemeRgba providerColor(std::string_view provider) {
    const icu::UnicodeString lowered = lowerCased(provider);
    if (lowered == icu::UnicodeString(u"codex")) {
        return codex;
    }
    if (lowered == icu::UnicodeString(u"claude")) {
        return claude;
    }
    return accentBlue;
}

std::uint64_t modelHash(std::string_view modelId) {
    const icu::UnicodeString lowered = lowerCased(modelId);
    std::uint64_t hash = 0;
    // moveIndex32 steps over a whole surrogate pair, so a character outside the BMP adds one code
    // point to the hash, not two UTF-16 units. Example: "ab" gives 0*31+97 = 97, then 97*31+98 =
    // 3105.
    for (std::int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
        hash = hash * 31u + static_cast<std::uint32_t>(lowered.char32At(i));
    }
    return hash;
}

std::optional<double> modelHue(std::string_view modelId) {
    if (isOtherKey(lowerCased(modelId))) {
        return std::nullopt;
    }
    // Kept below 2^63 so the value would read the same as a signed integer.
    const std::uint64_t cleared = modelHash(modelId) & 0x7fff'ffff'ffff'ffffULL;
    // Example: hash 3105 gives 3105 % 360 = 225, and 225/360 = 0.625, so the hue always lies in
    // the range 0 to 359/360.
    return static_cast<double>(cleared % 360u) / 360.0;
}

ThemeRgba fromHsb(double hue, double saturation, double brightness, double alpha) {
    // The hue wraps into [0,1) first, so 1.25 and -0.75 both act as 0.25. Example: hue 0.625 gives
    // h = 3.75, sector 3 and f = 0.75.
    const double h = (hue - std::floor(hue)) * 6.0;
    // A tiny negative hue can wrap to exactly 1.0 in floating point, giving h = 6; the % 6 folds
    // that back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = brightness * (1 - saturation);
    const double q = brightness * (1 - saturation * f);
    const double t = brightness * (1 - saturation * (1 - f));
    // Example: hue 0.625 at saturation 0.58 and brightness 0.78 gives p = 0.3276, q = 0.4407 and
    // sector 3, so the result is {0.3276, 0.4407, 0.78}.
    switch (sector) {
    case 0:
        return {brightness, t, p, alpha};
    case 1:
        return {q, brightness, p, alpha};
    case 2:
        return {p, brightness, t, alpha};
    case 3:
        return {p, q, brightness, alpha};
    case 4:
        return {t, p, brightness, alpha};
    default:
        return {brightness, p, q, alpha};
    }
}

ThemeRgba modelColor(std::string_view modelId, ThemeRgba otherGrey) {
    const auto hue = modelHue(modelId);
    if (!hue) {
        return otherGrey;
    }
    return fromHsb(*hue, 0.58, 0.78);
}

} // namespace tb::DashboardTheme
