// Repairs of a stored adjustment before it is used: every parameter that is not a finite
// number takes the kind's default value, so evaluation never sees NaN or infinity.
#pragma once

#include "io/records/fill_adjustment_records.h"

namespace quoril {

void sanitize_adjustment(AdjustmentKind& kind);

}  // namespace quoril
