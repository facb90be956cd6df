/*
 * Builds a record by sanitizing the adjustment in place before preparing tables from it.
 */
#include "color/adjustment_layer.h"

#include "color/adjustment_sanitize.h"

#include <utility>

namespace quoril {

AdjustmentLayerRecord::AdjustmentLayerRecord(AdjustmentKind adjustment)
    : kind(std::move(adjustment)) {
  sanitize_adjustment(kind);
  prepared = prepare_adjustment(kind);
}

}  // namespace quoril
