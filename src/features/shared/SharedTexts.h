#pragma once

#include "features/shared/LocalizedText.h"

namespace tb::SharedTexts {

// A quota window whose reset time has passed, until a new reading arrives.
inline constexpr LocalizedText windowResetRefreshing{"Refreshing — window reset", "已重置 · 等待刷新"};

} // namespace tb::SharedTexts
