// Where a placed (smart object) layer's content lies: its placed content's id and the four
// corners on the canvas, from the older placed-layer block ("PlLd") or, failing that, the
// smart-object block ("SoLd"). A malformed block gives nothing and says nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_placed_transform.h"

namespace quoril {

std::optional<PlacedLayerTransform> read_placed_layer_transform(const std::vector<PsdLayerBlock>& blocks);

}  // namespace quoril
