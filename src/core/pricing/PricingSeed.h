#pragma once

#include "core/pricing/PricingEntry.h"

#include <string>
#include <vector>

namespace tb::PricingSeed {

// The built-in rows, in table order. Model ids are unique.
const std::vector<PricingEntry>& base();

// One "-fast" row per fast-tier multiplier whose model has a base row, priced
// at the base prices times the multiplier; sorted by model id.
const std::vector<PricingEntry>& fastVariants();

// One "-flex" row per flex-tier multiplier whose model has a base row; sorted
// by model id.
const std::vector<PricingEntry>& flexVariants();

// The base rows, then the fast variants, then the flex variants.
const std::vector<PricingEntry>& entries();

// A multiplier as the shortest decimal that reads back as the same double,
// always with a fractional digit: 2.0, 2.5, 0.5.
std::string multiplierText(double multiplier);

} // namespace tb::PricingSeed
