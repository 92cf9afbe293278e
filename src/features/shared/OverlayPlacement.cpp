/*
 * Places overlays along one axis. Every position passes through `within`, which applies the high
 * bound before the low bound, so the low edge wins when the room is too narrow.
 */
#include "features/shared/OverlayPlacement.h"

#include <algorithm>

namespace tb::OverlayPlacement {

namespace {

// Example: left 90, width 30, in [0, 100] gives min(90, 70) = 70.
double within(double left, double width, double low, double high) {
    return std::max(std::min(left, high - width), low);
}

} // namespace

double centredWithin(double centre, double width, double low, double high) {
    return within(centre - width / 2, width, low, high);
}

double besideWithin(double lineX, double width, double gap, double low, double high) {
    // A line is treated as a span with no width.
    return besideSpanWithin(lineX, lineX, width, gap, low, high);
}

double besideSpanWithin(double start, double end, double size, double gap, double low, double high) {
    const double after = end + gap;
    // Fitting past the end is judged against `high` only. The fallback position before the start
    // is still clamped.
    return within(after + size <= high ? after : start - gap - size, size, low, high);
}

} // namespace tb::OverlayPlacement
