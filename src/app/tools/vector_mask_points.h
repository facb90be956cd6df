// Editing a layer's vector mask on the canvas: its anchors and Bezier handles are dragged with
// Direct Selection while the layer is in vector-mask editing. Entering takes Direct Selection
// (and puts painting back on pixels); leaving gives back the tool and the paint target it
// found. Every drag lands as one undo step that rebuilds the layer's raster mask from the
// edited path, so the mask always shows what the path says.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace quoril {

struct App;
struct CanvasPointerEvent;
struct VectorMask;

// The editing session, held by the App (app.vector_mask_points).
struct VectorMaskPointsState;

// On: for the active layer, when it has a vector mask; a locked layer says so and nothing
// changes. Off: the pending drag lands first, then the tool and paint target come back.
void set_vector_mask_editing(ToolsPart& app, bool on);
// Editing is live: its layer is the active one, still has a vector mask, is unlocked, and
// Direct Selection is the tool.
bool vector_mask_points_active(const ToolsPart& app);
// The layer editing was entered for, also while another tool is in hand.
std::optional<std::uint64_t> vector_mask_editing_layer(const ToolsPart& app);
// After a lock change, an undo, a page switch: editing that is no longer live is left.
void end_vector_mask_editing_if_stale(ToolsPart& app);

// Lands a mask drag still under way (before another command or a save reads the document):
// true when there was one.
bool commit_pending_vector_mask_drag(ToolsPart& app);
// Escape during a mask drag: the dragged copy is dropped and the layer keeps its path; true
// when a drag was under way.
bool cancel_vector_mask_edit(ToolsPart& app);
// The layer's raster mask was just edited directly (a filter, a retouch stroke, a selection
// edit): a vector mask gives way to the pixels, and the status says so. The caller has
// pushed the undo entry that brings the vector mask back.
void raster_mask_edited_directly(DocumentsPart& app, std::uint64_t layer_id);
// A Direct Selection pointer event while editing is live: true when it was taken.
bool vector_mask_point_event(ToolsPart& app, const CanvasPointerEvent& e);
// The mask point the last press took (sub-path, anchor), shown selected while editing is live.
std::optional<std::pair<std::size_t, std::size_t>> vector_mask_selected_point(const ToolsPart& app);
// The mask path the overlay shows while editing is live (the dragged copy during a drag).
const VectorMask* vector_mask_overlay_path(const ToolsPart& app);

void set_layer_mask_editing(ToolsPart& app, bool on);

}  // namespace quoril
