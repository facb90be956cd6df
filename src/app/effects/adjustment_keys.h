// Animated adjustment layers: the timeline's keyed channels of an adjustment layer drive some
// of its parameters (Levels, Brightness / Contrast, Posterize, Threshold, Hue / Saturation,
// Exposure). At the current frame each keyed channel is evaluated, clamped to its type's
// range and written into the layer's adjustment, whose tables are rebuilt when that changed
// it, so compositing, exports and the adjustment window all see the frame's values.
#pragma once

#include <cstdint>

#include "app/app_parts.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

struct App;
struct DocumentLayers;
struct Timeline;

// True when some adjustment layer's parameters changed.
bool apply_adjustment_keys(DocumentLayers& layers, const Timeline& timeline);
// The same for the live document; a change redraws the canvas.
void apply_adjustment_keys_at_frame(DocumentsPart& app);
// After the layer's parameters were edited from `before` to `after`: each keyed channel of the
// layer that drives a parameter which changed takes the new value as its key at the current
// frame, so the next evaluation keeps the edit. Unkeyed parameters stay unkeyed.
void record_adjustment_keys(Timeline& timeline, std::uint64_t layer_id, const AdjustmentKind& before,
                            const AdjustmentKind& after);
// True when record_adjustment_keys would change some key for this edit.
bool adjustment_edit_moves_keys(const Timeline& timeline, std::uint64_t layer_id, const AdjustmentKind& before,
                                const AdjustmentKind& after);

}  // namespace quoril
