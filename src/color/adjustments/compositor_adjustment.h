// The compositors' adjustment input built from the same prepared tables the CPU paths use,
// so the screen (GPU) and exports (CPU reference) evaluate one set of tables. The lattice
// is reordered into the compositor's cube layout (red fastest, then green, then blue).
#pragma once

#include "canvas/cpu/compositor_inputs.h"
#include "color/adjustments/prepared_adjustment.h"

namespace quoril {

struct DocumentLayers;

LayerAdjustment layer_adjustment_input(const AdjustmentKind& kind,
                                       const PreparedAdjustment& prepared);

// Every adjustment layer of the document, by layer id.
AdjustmentMap adjustment_map_of(const DocumentLayers& doc);

}  // namespace quoril
