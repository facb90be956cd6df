// The adjustment an adjustment layer holds, with the lookup tables built from it. Every
// construction repairs the adjustment and rebuilds the tables, so a layer's tables always
// match its parameters (loading, undo and the layer edits all build a new record).
#pragma once

#include "color/adjustments/prepared_adjustment.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

struct AdjustmentLayerRecord {
  explicit AdjustmentLayerRecord(AdjustmentKind adjustment);
  AdjustmentKind kind;
  PreparedAdjustment prepared;
  // Two records are equal when their adjustments are: the tables follow from them.
  bool operator==(const AdjustmentLayerRecord& o) const { return kind == o.kind; }
};

}  // namespace quoril
