#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tb {

// A colour in sRGB, each channel from 0 to 1.
struct ThemeRgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const ThemeRgba&) const = default;
};

// The dashboard's colours as plain values: one colour per tool, a neutral
// accent, and a colour per model derived from its identifier alone, so a
// model looks the same in every chart and every run without a table of models.
namespace DashboardTheme {

inline constexpr ThemeRgba codex{0.29, 0.66, 0.72, 1};
inline constexpr ThemeRgba claude{0.80, 0.48, 0.35, 1};
inline constexpr ThemeRgba accentBlue{0.55, 0.78, 0.95, 1};

// The key of the folded "Other" series of the Trends chart.
inline constexpr std::string_view otherSeriesKey = "__other__";

// "codex" and "claude" in any letter case give their tool's colour; any other
// text, the empty one included, the accent blue.
ThemeRgba providerColor(std::string_view provider);

// The 31-multiplier hash over the Unicode scalars of the lower-cased
// identifier, wrapping modulo 2^64.
std::uint64_t modelHash(std::string_view modelId);

// The hue (0 to 359/360) of a model's colour; nothing for the Other key,
// which takes the neutral grey of the appearance instead.
std::optional<double> modelHue(std::string_view modelId);

// Hue, saturation and brightness to sRGB.
ThemeRgba fromHsb(double hue, double saturation, double brightness, double alpha = 1);

// The model's colour at saturation 0.58 and brightness 0.78; for the Other
// key, `otherGrey`.
ThemeRgba modelColor(std::string_view modelId, ThemeRgba otherGrey);

} // namespace DashboardTheme
} // namespace tb
