// The adjustment an adjustment layer holds. Its parameters use the stored adjustment kinds
// directly until the adjustment commands and their CPU evaluation exist.
#pragma once

#include "io/records/fill_adjustment_records.h"

namespace quoril {

struct AdjustmentLayerRecord {
  AdjustmentKind kind;
  bool operator==(const AdjustmentLayerRecord&) const = default;
};

}  // namespace quoril
