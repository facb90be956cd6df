/*
 * Chooses where a colour pick reads its pixels and averages them around a point. Capturing settles
 * open painting first, then binds a reader for either the composite or the active layer. Each
 * sample clamps its point, works out the square it needs and gets a patch holding it, calling the
 * reader only when the kept patch does not serve. Copies of a source share that patch, so a read
 * made through one serves the others.
 */
#include "app/canvas/eyedropper_source.h"

#include <algorithm>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "canvas/composite_region.h"
#include "canvas/compositor.h"
#include "common/numeric.h"
#include "color/adjustments/compositor_adjustment.h"
#include "tiles/tile_store.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace {

// The inputs only point at the map, so the caller must keep it alive until the read is done.
CompositeInputs screen_inputs(const AdjustmentMap& adjustments) {
  CompositeInputs inputs;
  inputs.adjustments = &adjustments;
  return inputs;
}

// The layer with this id, read from the tile store; found again at each read, so a pick never
// holds on to the layer itself.
PickPatchReader layer_patch_reader(std::uint64_t layer_id) {
  return [layer_id](App& app, const PixelRect& rect) -> std::optional<CanvasPatch> {
    if (!app.live || !app.store) return std::nullopt;
    const LoadedDocument& doc = app.live->content;
    const auto& layers = doc.layers_state.layers;
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == layer_id; });
    // A layer deleted during the pick is simply not found: the read fails rather than sampling
    // whichever layer took its place.
    if (it == layers.end()) return std::nullopt;
    auto patch = read_grid_patch(app.store, it->tiles, doc.width, doc.height, rect);
    if (!patch) return std::nullopt;
    return std::move(*patch);
  };
}

void show_pick_failed(App& app) {
  show_status(app, std::string(tr("status.pick_color_failed.title")), std::string(tr("status.pick_color_failed.text")), false);
}

}  // namespace

std::uint64_t pick_canvas_generation(App& app) {
  return app.gpu && app.gpu->compositor ? app.gpu->compositor->canvas_generation : 0;
}

std::optional<CanvasPatch> read_composite_patch(App& app, const PixelRect& rect) {
  if (!app.live || !app.gpu || !app.gpu->compositor) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  // Held in a local because the inputs below point to it during the read.
  const AdjustmentMap adjustments = adjustment_map_of(layers);
  auto pixels = read_composite_region(*app.gpu->compositor, layers, screen_inputs(adjustments), rect);
  if (!pixels) return std::nullopt;
  return CanvasPatch{rect, std::move(*pixels)};
}

// The returned pointer leads into `kept` and holds only until the next call that reads anew with
// it.
const CanvasPatch* patch_around(App& app, KeptPatch& kept, const PickPatchReader& read, const PixelRect& needed,
                                std::uint64_t generation) {
  if (kept.patch && kept.generation == generation && patch_holds(*kept.patch, needed)) return &*kept.patch;
  // Dropped before reading, so a failed read leaves no old pixels behind and the next call tries
  // again.
  kept.patch.reset();
  if (!app.live || !read) return nullptr;
  const LoadedDocument& doc = app.live->content;
  // Widened to whole cells, so small moves of the pointer stay inside the patch and need no new
  // read.
  kept.patch = read(app, widen_to_cells(needed, doc.width, doc.height));
  kept.generation = generation;
  return kept.patch ? &*kept.patch : nullptr;
}

std::optional<EyedropperSource> capture_eyedropper_source(App& app, bool report) {
  // Must come before the layer is looked up and read, or the pick would miss a stroke not yet in
  // the document.
  settle_canvas_paint(app);
  if (!app.live || !app.store || tile_store_fault(*app.store)) return std::nullopt;
  const LoadedDocument& doc = app.live->content;
  if (app.canvas_asks.app_tool_settings(app).eyedropper_sample_merged) {
    if (!app.gpu || !app.gpu->compositor) return std::nullopt;
    return EyedropperSource{read_composite_patch, false, report};
  }
  const auto& layers = doc.layers_state;
  // Also catches an empty layer list, where any index is out of range.
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  return EyedropperSource{layer_patch_reader(layers.layers[layers.active_layer].id), true, report};
}

std::optional<Rgb8> sample_eyedropper_source(App& app, const EyedropperSource& source, std::array<float, 2> at) {
  if (!source.read || !source.kept || !app.live) return std::nullopt;
  const auto& doc = app.live->content;
  // With a size of 0, `width - 1` would wrap to the largest value and the clamp below would let
  // any point through.
  if (doc.width == 0 || doc.height == 0) return std::nullopt;
  // On a canvas 100 wide, 250.7 becomes 250 and then 99, the last column.
  const auto x = std::min(saturating_cast<std::uint32_t>(at[0]), doc.width - 1);
  const auto y = std::min(saturating_cast<std::uint32_t>(at[1]), doc.height - 1);
  // Read at every sample, so a radius changed during a pick counts from the next one.
  const std::uint32_t radius = app.canvas_asks.app_tool_settings(app).eyedropper_radius;
  const CanvasPatch* patch =
      patch_around(app, *source.kept, source.read, pick_square(doc.width, doc.height, x, y, radius), pick_canvas_generation(app));
  if (!patch) {
    if (source.report) show_pick_failed(app);
    return std::nullopt;
  }
  return sample_average_color(*patch, doc.width, doc.height, x, y, radius,
                              source.premultiplied ? PixelForm::Premultiplied : PixelForm::Straight);
}

}  // namespace quoril
