// The fixed stop set of a Gradient Map adjustment, built from the stops it stores.
#pragma once

#include <span>

#include "records/fill_adjustment_records.h"

namespace quoril {

// A Gradient Map's stops from a stored list: black at 0 and white at 1, overwritten by the
// first eight inputs (positions clamped to 0..1); the count is the input's limited to 2..8;
// the flags cleared.
GradientMapData gradient_map_stops_from(std::span<const GradientMapStop> stops);

}  // namespace quoril
