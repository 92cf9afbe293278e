#pragma once

#include <string>

namespace tb {

// What the update window reads of the desktop when it builds a notes page
// (reduced motion is the shared theme's). Main thread only.
namespace UpdateAppearance {

// The shared theme's answer: the portal's colour scheme, else the palette.
bool isDark();
// The language code of the system locale ("en", "zh"); "en" for C/POSIX.
std::string pageLocale();

} // namespace UpdateAppearance

} // namespace tb
