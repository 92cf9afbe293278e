#pragma once

namespace tb {

// Where a tooltip or bubble goes so that it stays in the room it may draw
// in (a window, a card, the visible part of a scroll view): positions along
// one axis, in the room's coordinates.
namespace OverlayPlacement {

// The left edge of an overlay `width` wide centred on `centre`, moved in to
// lie within [low, high]; the low edge wins when the room is narrower.
double centredWithin(double centre, double width, double low, double high);

// The left edge of an overlay beside a vertical line at `lineX`: `gap` to its
// right when it fits there, else to its left, and always within [low, high].
double besideWithin(double lineX, double width, double gap, double low, double high);

// The same beside a span [start, end] (a row seen along its height): `gap`
// past its end when the overlay fits there, else `gap` before its start, and
// always within [low, high].
double besideSpanWithin(double start, double end, double size, double gap, double low, double high);

} // namespace OverlayPlacement
} // namespace tb
