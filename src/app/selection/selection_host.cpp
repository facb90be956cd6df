// The App's selection: state, commands, the clipboard round trip and the canvas outline.
#include "app/selection/selection_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/animation/timeline_host.h"
#include "app/selection/selection_host_state.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/linked_layers_host.h"
#include "app/live_document.h"
#include "app/layers_panel_state.h"
#include "app/documents/recovery.h"
#include "app/selection/selection_wand.h"
#include "app/workspace_state.h"
#include "animation/frame_cels.h"
#include "canvas/cpu/stroke_merge.h"
#include "canvas/tile_readback.h"
#include "canvas/cpu/vector_mask_raster.h"
#include "document_commands/clone_commands.h"
#include "canvas/compositor.h"
#include "canvas/layer_pixels.h"
#include "tiles/tile_store.h"
#include "common/pixel_resize.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/magic_wand.h"
#include "edit/pixel_clipboard.h"
#include "edit/quick_mask.h"
#include "edit/selection_channels.h"
#include "edit/selection_gesture.h"
#include "edit/selection_outline.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "platform/gpu/gpu.h"
#include "platform/system_clipboard.h"
#include "tools/fill/fill_region.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/gui/ui_rect.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/menus/menu_inputs.h"
#include "ui/tools/tool_settings.h"
#include "vector/symmetry_map.h"

namespace quoril {

namespace {

using T = ActionTag;
using namespace std::chrono_literals;

// How long a paste waits for the program that holds the clipboard.
constexpr auto kClipboardReadTimeout = 5s;

SelectionHost& host_of(SelectionPart& app) {
  if (!app.selection) app.selection.reset(new SelectionHost);
  return *app.selection;
}

SystemClipboard* system_clipboard(SelectionHost& h) {
  if (!h.system_tried) {
    h.system_tried = true;
    if (auto opened = open_system_clipboard()) h.system = std::move(*opened);
  }
  return h.system.get();
}

// The selection tools' Mode option, kept with the tool settings.
SelectionCombine option_mode(App& app) {
  const std::uint8_t mode = app.canvas_asks.app_tool_settings(app).selection_mode;
  return mode <= 3 ? static_cast<SelectionCombine>(mode) : SelectionCombine::Replace;
}

}  // namespace

SystemClipboard* app_system_clipboard(SelectionPart& app) { return system_clipboard(host_of(app)); }

const SystemClipboard* opened_system_clipboard(const SelectionPart& app) { return app.selection ? app.selection->system.get() : nullptr; }

bool clipboard_offers_pixels(const SelectionPart& app) {
  const SelectionHost* h = app.selection.get();
  return h && (h->clipboard.has_value() || (h->system && h->system->offers_image()));
}

namespace {

std::uint64_t live_tab_id(const DocumentsPart& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

}  // namespace

void SelectionHostDeleter::operator()(SelectionHost* host) const { delete host; }

SelectionHost* live_host(SelectionPart& app) {
  if (!app.live || !app.live->content.undo_history) return nullptr;
  SelectionHost& h = host_of(app);
  const LoadedDocument& doc = app.live->content;
  const std::uint64_t tab = live_tab_id(app);
  if (h.tab_id != tab || h.width != doc.width || h.height != doc.height) {
    h.tab_id = tab;
    h.width = doc.width;
    h.height = doc.height;
    h.session = SelectionSession{};
    h.session.mask = create_selection_mask(doc.width, doc.height);
    h.gesture = SelectionGesture{};
    h.quick_mask = QuickMaskState{};
    h.outline.clear();
    h.outline_stale = true;
  }
  system_clipboard(h);  // opened with the first document, so Paste knows what it offers
  return &h;
}

namespace {

CanvasSize canvas_size(const DocumentsPart& app) { return CanvasSize{app.live->content.width, app.live->content.height}; }

// After a change of the document's pixels: composite again, count it for the backup.
void document_changed(DocumentsPart& app) {
  app.canvas_needs_composite = true;
  ++app.live->content.layers_state.revision;
  note_layer_change(app, std::chrono::steady_clock::now());
  request_app_redraw(app);
}

}  // namespace

void selection_changed(AppCore& app, SelectionHost& h) {
  h.outline_stale = true;
  update_selection_anchor(h.session);
  request_app_redraw(app);
}

namespace {

// Runs a selection edit after the open stroke and gesture are settled.
template <class F>
void selection_command(SelectionPart& app, F&& run) {
  settle_canvas_paint(app);
  SelectionHost* h = live_host(app);
  if (!h) return;
  commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
  run(*h, *app.live->content.undo_history);
  selection_changed(app, *h);
}

void show_selection_status(AppCore& app, const std::optional<SelectionStatus>& s) {
  if (s) show_status(app, s->title, s->detail, false);
}

// ---- copy

bool copy_selection_pixels(App& app, SelectionHost& h) {
  if (!app.store) return false;
  settle_canvas_paint(app);
  resolve_app_linked_layers(app);  // a copied clone shows its source as it is now
  if (!h.session.mask.non_empty) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<LayerForCopy> layers;
  buffers.reserve(doc.selected_layers.size());
  for (std::uint64_t index : doc.selected_layers) {
    if (index >= doc.layers.size()) continue;
    auto pixels = read_layer_pixels(*app.store, canvas_size(app), doc.layers[index].tiles);
    if (!pixels) return false;
    unpremultiply_linear_pixels(*pixels);
    buffers.push_back(std::move(*pixels));
    layers.push_back(LayerForCopy{doc.layers[index].name, buffers.back()});
  }
  auto copied = copy_layers_inside_selection(h.session.mask, layers);
  if (!copied) return false;
  h.clipboard = std::move(*copied);
  return true;
}

void publish_pixel_clipboard(AppCore& app, SelectionHost& h) {
  if (!h.clipboard || h.clipboard->width == 0 || h.clipboard->height == 0) return;
  SystemClipboard* system = system_clipboard(h);
  if (auto detail = too_large_to_share(*h.clipboard)) {
    h.published.reset();
    if (system) system->clear();
    show_status(app, kCopiedInsideOnlyTitle, *detail, false);
    return;
  }
  const std::uint64_t hash = fnv1a_64(h.clipboard->pixels);
  if (!system) return;
  if (system->write_image(h.clipboard->width, h.clipboard->height, h.clipboard->pixels, hash)) {
    h.published = PublishedClipboardImage{h.clipboard->width, h.clipboard->height, hash};
  } else {
    h.published.reset();
    system->clear();
  }
}

void copy_pixels_command(App& app) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
  if (painting_on_layer_mask(app)) {
    settle_canvas_paint(app);
    if (copy_layer_mask_inside_selection(app, *h)) publish_pixel_clipboard(app, *h);
    return;
  }
  if (copy_selection_pixels(app, *h)) publish_pixel_clipboard(app, *h);
}

// ---- erase

// The selected layers the erase may touch, or none after its message.
std::optional<std::vector<std::uint64_t>> erase_targets(DocumentsPart& app, std::string_view what_key) {
  const std::string what(tr(what_key));
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::uint64_t> targets;
  bool vector = false, text = false, locked = false, clone = false;
  for (std::uint64_t index : doc.selected_layers) {
    if (index >= doc.layers.size()) continue;
    const Layer& l = doc.layers[index];
    vector = vector || l.graphic || l.vector_strokes;
    clone = clone || l.clone_source;
    text = text || (index != 0 && l.text);
    if (index == 0 || !layer_is_plain(l)) continue;
    locked = locked || l.locked;
    targets.push_back(index);
  }
  if (targets.empty()) {
    if (vector) {
      show_vector_layer_notice(app, what);
    } else if (text) {
      show_notice(app, what, std::string(tr("notice.selection.text_layer_erase")));
    } else if (clone) {
      auto [title, detail] = clone_refusal_status(doc, what);
      show_status(app, std::move(title), std::move(detail), true);
    }
    return std::nullopt;
  }
  if (locked) return std::nullopt;
  return targets;
}

// Whether erasing `coverage` (canvas-sized, the erase amount in alpha) would clear any pixel
// of the layer's `cells`; a tile that cannot be read counts as touched.
bool erase_touches_pixels(TileStore& store, const Layer& layer, std::span<const std::uint64_t> cells,
                          std::span<const std::uint8_t> coverage, std::uint32_t width, std::uint32_t height,
                          std::uint64_t tiles_across) {
  std::vector<TileRef> tiles;
  for (std::uint64_t cell : cells) tiles.push_back(layer.tiles[cell]);
  const auto pixels = read_tile_pixels(store, tiles);
  if (!pixels) return true;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::uint64_t x0 = cells[i] % tiles_across * kTileSize, y0 = cells[i] / tiles_across * kTileSize;
    const TilePixels& px = (*pixels)[i];
    for (std::uint64_t y = y0; y < std::min<std::uint64_t>(y0 + kTileSize, height); ++y)
      for (std::uint64_t x = x0; x < std::min<std::uint64_t>(x0 + kTileSize, width); ++x)
        if (coverage[(y * width + x) * 4 + 3] != 0 && px[((y - y0) * kTileSize + (x - x0)) * 4 + 3] != 0) return true;
  }
  return false;
}

// Erases the selected (or unselected) part of each target as one undo step; false when
// nothing was erased.
bool erase_selection_from_layers(App& app, SelectionHost& h, const std::vector<std::uint64_t>& targets, bool outside) {
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  UndoHistory& history = *content.undo_history;
  const SelectionMask& mask = h.session.mask;
  if (!mask.non_empty || tile_store_fault(*app.store)) return false;
  const GridSize grid = grid_size_for_canvas(content.width, content.height);
  std::vector<std::uint64_t> list;
  if (outside) {
    list = identity_index_list(grid.tile_count);
  } else {
    list = selection_tiles(h.session.mask);
  }
  const PixelRect rect = outside ? PixelRect{0, 0, content.width - 1u, content.height - 1u} : *mask.selection_box;
  std::vector<std::uint8_t> coverage(mask.selection_plane.size() * 4, 0);
  selection_erase_coverage(mask, outside, coverage, rect);
  // On a held animation frame each target first gets a drawing of this frame's own.
  // A held layer whose drawing the erase leaves as it is keeps its hold.
  const auto cells_of = [&](const Layer& layer) {
    std::vector<std::uint64_t> cells;
    for (std::uint64_t cell : list)
      if (cell < layer.tiles.size() && layer.tiles[cell]) cells.push_back(cell);
    return cells;
  };
  std::vector<std::uint64_t> target_ids;
  for (std::uint64_t index : targets) {
    const Layer& layer = doc.layers[index];
    if (frame_is_held(content.timeline, layer, content.timeline.current_frame) &&
        !erase_touches_pixels(*app.store, layer, cells_of(layer), coverage, content.width, content.height,
                              doc.tiles_across))
      continue;
    target_ids.push_back(layer.id);
  }
  const FrameEditPrep prep = app.canvas_asks.prepare_frame_edit(app, target_ids);
  if (prep == FrameEditPrep::Refused) return false;
  const bool group = targets.size() > 1;
  bool erased = false;
  if (group) begin_undo_group(history);
  for (std::uint64_t index : targets) {
    Layer& layer = doc.layers[index];
    if (std::ranges::find(target_ids, layer.id) == target_ids.end()) continue;
    const std::vector<std::uint64_t> cells = cells_of(layer);
    if (cells.empty()) continue;
    if (auto pushed = push_layer_tiles_undo(history, *app.store, layer, cells); !pushed) {
      record_tile_fault(*app.store, pushed.error());
      break;
    }
    const StrokeMerge merge{coverage, content.width, content.height, rect, 1.0f, StrokeMergeMode::Erase};
    if (!merge_stroke_into_layer(doc, index, app.store, merge).empty()) erased = true;
  }
  if (group) end_undo_group(history);
  if (prep == FrameEditPrep::GoAndCloseGroup) end_undo_group(history);
  if (erased) document_changed(app);
  return erased;
}

void delete_selection_command(App& app, bool outside) {
  SelectionHost* h = live_host(app);
  if (!h || !app.store) return;
  settle_canvas_paint(app);
  commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
  if (!h->session.mask.non_empty) return;
  if (painting_on_layer_mask(app)) {
    if (auto erased = delete_on_layer_mask(app, *h, outside); !erased) record_tile_fault(*app.store, erased.error());
    return;
  }
  if (auto targets = erase_targets(app, "notice.selection.delete_inside")) erase_selection_from_layers(app, *h, *targets, outside);
}

void cut_pixels_command(App& app) {
  SelectionHost* h = live_host(app);
  if (!h || !app.store) return;
  settle_canvas_paint(app);
  commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
  if (painting_on_layer_mask(app)) {
    if (!copy_layer_mask_inside_selection(app, *h)) return;
    publish_pixel_clipboard(app, *h);
    if (auto erased = delete_on_layer_mask(app, *h, false); !erased) record_tile_fault(*app.store, erased.error());
    return;
  }
  if (!copy_selection_pixels(app, *h)) return;
  publish_pixel_clipboard(app, *h);
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.selected_layers.size() >= 2) {
    if (auto targets = erase_targets(app, "notice.selection.delete_inside")) erase_selection_from_layers(app, *h, *targets, false);
    return;
  }
  if (doc.active_layer >= doc.layers.size()) return;
  const Layer& active = doc.layers[doc.active_layer];
  if (active.locked) return;
  if (doc.active_layer == 0) {
    show_status(app, std::string(tr("selection.cut_paper.title")), std::string(tr("selection.cut_paper.text")), false);
    return;
  }
  if (!layer_is_plain(active)) {
    show_status(app, std::string(tr("selection.cut_rasterize.title")), std::string(tr("selection.cut_rasterize.text")), false);
    return;
  }
  erase_selection_from_layers(app, *h, {doc.active_layer}, false);
}

// ---- paste

// Draws one image into a layer as a finished stroke would; the cells it changed.
std::vector<std::uint64_t> draw_pasted_image(DocumentsPart& app, std::uint64_t layer_index, std::uint64_t x, std::uint64_t y,
                                             std::uint64_t width, std::uint64_t height,
                                             std::span<const std::uint8_t> pixels, bool record_undo) {
  LoadedDocument& content = app.live->content;
  std::vector<std::uint8_t> scratch(std::size_t{content.width} * content.height * 4, 0);
  const auto rect = place_clipboard_pixels(scratch, content.width, content.height, x, y, width, height, pixels);
  if (!rect) return {};
  const StrokeMerge merge{scratch, content.width, content.height, *rect, 1.0f, StrokeMergeMode::Paint};
  if (record_undo) {
    const Layer& layer = content.layers_state.layers[layer_index];
    if (auto pushed = push_layer_tiles_undo(*content.undo_history, *app.store, layer, stroke_tiles(merge)); !pushed) {
      record_tile_fault(*app.store, pushed.error());
      return {};
    }
  }
  return merge_stroke_into_layer(content.layers_state, layer_index, app.store, merge);
}

// A new layer directly above the active one, named, with the image drawn into it.
void insert_pasted_layer(DocumentsPart& app, const std::string& name, const PixelClipboard& clip,
                         std::span<const std::uint8_t> pixels) {
  DocumentLayers& doc = app.live->content.layers_state;
  const std::uint64_t index = add_raster_layer(doc, doc.active_layer + 1);
  push_undo_entry(*app.live->content.undo_history, LayerAddedEntry{index, doc.layers[index].id});
  set_layer_name(doc, index, name);
  draw_pasted_image(app, index, clip.x, clip.y, clip.width, clip.height, pixels, false);
}

void paste_as_new_layers(DocumentsPart& app, SelectionHost& h) {
  if (!h.clipboard || tile_store_fault(*app.store)) return;
  const PixelClipboard clip = *h.clipboard;
  UndoHistory& history = *app.live->content.undo_history;
  begin_undo_group(history);
  if (clip.layers.size() < 2) {
    insert_pasted_layer(app, "Pasted", clip, clip.pixels);
  } else {
    for (const CopiedLayer& layer : clip.layers) insert_pasted_layer(app, layer.name, clip, layer.pixels);
    show_status(app, tr_args("selection.pasted_layers", {{"count", std::to_string(clip.layers.size())}}), {}, false);
  }
  end_undo_group(history);
  document_changed(app);
}

void paste_into_active_layer(DocumentsPart& app, SelectionHost& h) {
  if (!h.clipboard) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (h.clipboard->layers.size() >= 2 || doc.active_layer == 0 || doc.active_layer >= doc.layers.size() ||
      !layer_is_plain(doc.layers[doc.active_layer])) {
    paste_as_new_layers(app, h);
    return;
  }
  if (doc.layers[doc.active_layer].locked || tile_store_fault(*app.store)) return;
  const PixelClipboard& clip = *h.clipboard;
  if (!draw_pasted_image(app, doc.active_layer, clip.x, clip.y, clip.width, clip.height, clip.pixels, true).empty())
    document_changed(app);
}

// The paste after the clipboard has been refreshed from the system one.
void finish_paste(CanvasPart& app, SelectionHost& h, PendingPaste pending, std::optional<ForeignImage> image) {
  if (!app.live || !app.store) return;
  const ClipboardRefresh refresh = refresh_pixel_clipboard(h.clipboard, h.published, std::move(image),
                                                           app.live->content.width, app.live->content.height);
  if (refresh.notice_body) show_notice(app, kClipboardTooLargeTitle, *refresh.notice_body);
  if (!refresh.go_on) return;
  if (pending.reference_board) {
    if (h.clipboard) app.canvas_asks.paste_into_reference_board(app, h.clipboard->pixels, h.clipboard->width, h.clipboard->height);
    return;
  }
  const bool new_layer = pending.new_layer;
  settle_canvas_paint(app);
  commit_pending_selection_shape(h.gesture, h.session, *app.live->content.undo_history);
  if (new_layer) {
    paste_as_new_layers(app, h);
  } else {
    paste_into_active_layer(app, h);
  }
}

std::optional<ForeignImage> foreign_image(ClipboardRead read) {
  if (auto* image = std::get_if<ClipboardImage>(&read))
    return ForeignImage{image->width, image->height, std::move(image->rgba), std::nullopt};
  if (const auto* own = std::get_if<ClipboardOwnCopy>(&read))
    return ForeignImage{own->width, own->height, {}, own->hash};
  if (const auto* large = std::get_if<ClipboardImageTooLarge>(&read))
    return ForeignImage{large->width, large->height, {}, std::nullopt};
  return std::nullopt;
}

// Starts a paste: the system clipboard is read in the background and the paste finishes
// when its answer comes (poll_selection_host).
void paste_command(SelectionPart& app, bool new_layer, bool reference_board = false) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  const PendingPaste pending{new_layer, std::chrono::steady_clock::now(), reference_board};
  SystemClipboard* system = system_clipboard(*h);
  if (!system) {
    finish_paste(app, *h, pending, std::nullopt);
    return;
  }
  system->begin_read(kMaxPastedImageEdge);
  h->pending_paste = pending;
  request_app_redraw(app);
}

// ---- the selection tools

std::optional<SelectionTool> selection_tool_of(ToolId tool) {
  switch (tool) {
    case tool::kSelectRect: return SelectionTool::Rect;
    case tool::kSelectEllipse: return SelectionTool::Ellipse;
    case tool::kLasso: return SelectionTool::Lasso;
    case tool::kSelectPolygon: return SelectionTool::Polygon;
    default: return std::nullopt;
  }
}

}  // namespace

bool active_layer_above_bottom(DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  return doc.active_layer != 0 && doc.active_layer < doc.layers.size();
}


namespace {

// ---- the magic wand

// The pixels the wand measures: the first visible reference layer (premultiplied), else the
// document composite (straight). None when neither can be had.
std::optional<std::pair<std::shared_ptr<const std::vector<std::uint8_t>>, bool>> wand_source(DocumentsPart& app) {
  const LoadedDocument& doc = app.live->content;
  for (const Layer& l : doc.layers_state.layers) {
    if (!l.visible || !l.reference) continue;
    if (auto px = read_layer_pixels(*app.store, canvas_size(app), l.tiles))
      return std::pair{std::make_shared<const std::vector<std::uint8_t>>(std::move(*px)), true};
    break;  // unreadable: the composite stands in
  }
  if (!app.gpu || !app.gpu->compositor) return std::nullopt;
  auto composite = app_composite_pixels(app);
  if (!composite || composite->empty()) return std::nullopt;
  return std::pair{std::move(composite), false};
}

// One click of the Magic Wand: the region of matching colour becomes soft coverage (full
// deep inside, fading by colour distance along its edge) combined into the selection.
void magic_wand_click(App& app, SelectionHost& h, const CanvasPointerEvent& e) {
  settle_canvas_paint(app);
  const LoadedDocument& doc = app.live->content;
  const std::uint32_t w = doc.width, ht = doc.height;
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at || w == 0 || ht == 0 || !app.store || tile_store_fault(*app.store)) return;
  auto pixel = [](float v, std::uint32_t size) {
    return std::min<std::uint32_t>(v > 0.0f ? std::uint32_t(std::min(v, float(size))) : 0u, size - 1);
  };
  const std::uint32_t sx = pixel((*at)[0], w), sy = pixel((*at)[1], ht);
  const auto source = wand_source(app);
  if (!source) return;
  const std::span<const std::uint8_t> pixels = *source->first;
  if (pixels.size() != std::size_t{w} * ht * 4) return;
  const bool premultiplied = source->second;
  const ToolSettings& ts = app.canvas_asks.app_tool_settings(app);
  const std::uint8_t tolerance = std::min<std::uint8_t>(ts.fill_tolerance, 100);
  FillRegionOptions options;
  options.sample = ts.fill_sample;
  options.contiguous = ts.fill_contiguous;
  const WandCoverage wand = magic_wand_coverage(pixels, w, ht, premultiplied, sx, sy, tolerance, options,
                                                app.canvas_asks.stroke_symmetry(app));
  if (wand.coverage.empty()) return;
  const SelectionCombine mode = combine_override(app.shift, app.control || app.alt).value_or(option_mode(app));
  apply_magic_wand(h.session, *app.live->content.undo_history, wand.coverage, wand.found, mode);
}

}  // namespace

// ---- the entries

SelectionMask* live_selection_mask(SelectionPart& app) {
  SelectionHost* h = live_host(app);
  if (!h) return nullptr;
  h->outline_stale = true;  // an undo step may change it
  return &h->session.mask;
}

void replace_live_selection(SelectionPart& app, UndoHistory& history, std::span<const std::uint8_t> plane) {
  SelectionHost* h = live_host(app);
  if (!h || plane.size() != h->session.mask.selection_plane.size()) return;  // the canvas changed size meanwhile
  SelectionMask& mask = h->session.mask;
  const auto snapshot = mask.selection_plane;
  const float feather = std::exchange(mask.feather, 0.0f);  // the coverage is feathered already
  set_selection_shape(mask, plane, SelectionCombine::Replace, snapshot);
  mask.feather = feather;
  push_selection_delta_undo(history, mask, snapshot);
  selection_changed(app, *h);
}

bool selection_gesture_undo(SelectionPart& app) {
  SelectionHost* h = live_host(app);
  if (!h || !undo_selection_gesture_step(h->gesture, h->session)) return false;
  selection_changed(app, *h);
  return true;
}

bool selection_gesture_busy(SelectionPart& app) {
  const SelectionHost* h = live_host(app);
  return h && h->gesture.busy();
}

void commit_selection_gesture(SelectionPart& app) {
  SelectionHost* h = live_host(app);
  if (!h || !h->gesture.busy()) return;
  commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
  selection_changed(app, *h);
}

bool selection_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (tool == tool::kMagicWand) {
    SelectionHost* h = live_host(app);
    if (h && e.phase == kPointerDown) {
      commit_pending_selection_shape(h->gesture, h->session, *app.live->content.undo_history);
      magic_wand_click(app, *h, e);
      selection_changed(app, *h);
    }
    return true;
  }
  const auto which = selection_tool_of(tool);
  if (!which) return false;
  SelectionHost* h = live_host(app);
  if (!h) return true;
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at) return true;
  const auto mapping = view_mapping(app);
  SelectionPointer p;
  p.phase = e.phase;
  p.at = {std::clamp((*at)[0], 0.0f, float(h->width)), std::clamp((*at)[1], 0.0f, float(h->height))};
  p.zoom = mapping ? float(mapping->scale) : 0.0f;
  p.shift = app.shift;
  if (e.phase == kPointerDown) p.override_mode = combine_override(app.shift, app.control || app.alt);
  p.option_mode = option_mode(app);
  if (e.phase == kPointerDown) h->session.mask.feather = clamp_selection_feather(app.canvas_asks.app_tool_settings(app).selection_feather);
  selection_pointer_event(h->gesture, h->session, *app.live->content.undo_history, *which, p);
  selection_changed(app, *h);
  return true;
}

void fill_selection_menu_inputs(SelectionPart& app, MenuInputs& in) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  in.has_selection = h->session.mask.non_empty;
  in.can_reselect = h->session.last_deselected.has_value();
  in.quick_mask_on = h->quick_mask.on;
  in.can_paste = h->clipboard.has_value() || (h->system && h->system->offers_image());
  in.channels.clear();
  for (const SelectionChannel& c : app.live->content.layers_state.selection_channels)
    in.channels.push_back(SelectionChannelRow{c.name, c.id});
}

std::optional<AppAction> selection_key_action(SelectionPart& app, std::string_view code, std::uint32_t held_modifiers) {
  if (held_modifiers != 0 || (code != "Delete" && code != "Backspace")) return std::nullopt;
  SelectionHost* h = live_host(app);
  if (!h || !h->session.mask.non_empty || app_document_mode(app) == DocumentMode::Vector) return std::nullopt;
  return make_action<T::DeleteInside>();
}

void fill_selection_command_context(SelectionPart& app, CommandContext& context) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  context.has_pixel_selection = h->session.mask.non_empty;
  context.has_previous_pixel_selection = h->session.last_deselected.has_value();
  context.clipboard_has_pixels = clipboard_offers_pixels(app);
}

bool poll_selection_host(SelectionPart& app) {
  if (!app.selection) return false;
  SelectionHost& h = *app.selection;
  if (!h.system) return false;
  const bool offered = h.system->offers_image();
  auto answer = h.system->poll();
  if (!h.pending_paste) return offered != h.system->offers_image();  // the Paste entries change
  const PendingPaste pending = *h.pending_paste;
  if (!answer) {
    if (std::chrono::steady_clock::now() - pending.started < kClipboardReadTimeout) return false;
    h.system->cancel_read();
    h.pending_paste.reset();
    if (!h.clipboard) {
      show_notice(app, std::string(tr("selection.clipboard_silent.title")), std::string(tr("selection.clipboard_silent.text")));
      return true;
    }
    answer = ClipboardNoImage{};
  }
  h.pending_paste.reset();
  SelectionHost* live = live_host(app);
  if (live == &h) finish_paste(app, h, pending, foreign_image(std::move(*answer)));
  return true;
}

std::optional<std::chrono::milliseconds> selection_host_poll_interval(const SelectionPart& app) {
  if (!app.selection || !app.selection->system) return std::nullopt;
  const SystemClipboard& system = *app.selection->system;
  const bool busy = system.owns_clipboard() || system.reading() || app.selection->pending_paste.has_value();
  return busy ? 50ms : 250ms;
}

void register_selection_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  auto plain = [&](ActionTag tag, void (*run)(SelectionSession&, UndoHistory&)) {
    add(tag, [a, run](AppAction&&) {
      selection_command(*a, [run](SelectionHost& h, UndoHistory& history) { run(h.session, history); });
    });
  };
  plain(T::SelectAll, select_all);
  plain(T::Deselect, deselect);
  plain(T::InvertSelection, invert_selection);
  add(T::Reselect, [a](AppAction&&) {
    selection_command(*a, [a](SelectionHost& h, UndoHistory& history) {
      show_selection_status(*a, reselect(h.session, history));
    });
  });
  add(T::ApplyModifySelection, [a](AppAction&& action) {
    const auto* p = action.get<payload::U8F32>();
    if (p == nullptr || p->a > 3 || !std::isfinite(p->b)) return;
    selection_command(*a, [p = *p](SelectionHost& h, UndoHistory& history) {
      modify_selection(h.session, history, static_cast<ModifyKind>(p.a), p.b);
    });
  });
  add(T::ModifySelection, [a](AppAction&& action) {
    if (const auto* kind = action.get<std::uint8_t>()) open_modify_selection_dialog(*a, *kind, 4.0f);
  });
  add(T::SelectLayerAlpha, [a](AppAction&&) {
    selection_command(*a, [a](SelectionHost& h, UndoHistory& history) {
      const DocumentLayers& doc = a->live->content.layers_state;
      if (!a->store || doc.active_layer >= doc.layers.size()) return;
      auto pixels = read_layer_pixels(*a->store, canvas_size(*a), doc.layers[doc.active_layer].tiles);
      if (!pixels) return;
      show_selection_status(*a, selection_from_layer(h.session, history, *pixels, option_mode(*a)));
    });
  });
  // A mask's shape as the selection, never feathered, in the combine mode; an empty result
  // says so under `empty_key` (its ".title" and ".text").
  const auto load_shape = [a](SelectionHost& h, UndoHistory& history, const std::vector<std::uint8_t>& plane,
                              std::string_view empty_key) {
    SelectionMask& mask = h.session.mask;
    const auto snapshot = mask.selection_plane;
    const float feather = std::exchange(mask.feather, 0.0f);
    set_selection_shape(mask, plane, combine_override(a->shift, a->control || a->alt).value_or(option_mode(*a)), snapshot);
    mask.feather = feather;
    if (!mask.non_empty)
      show_status(*a, std::string(tr(fmt::format("{}.title", empty_key))), std::string(tr(fmt::format("{}.text", empty_key))),
                  true);
    push_selection_delta_undo(history, mask, snapshot);
  };
  // The active layer's raster mask as the selection.
  add(T::MaskToSelection, [a, load_shape](AppAction&&) {
    selection_command(*a, [a, load_shape](SelectionHost& h, UndoHistory& history) {
      const DocumentLayers& doc = a->live->content.layers_state;
      if (!a->store || tile_store_fault(*a->store) || doc.active_layer >= doc.layers.size()) return;
      const Layer& layer = doc.layers[doc.active_layer];
      if (!layer.mask) return;
      auto plane = read_back_mask_plane(*a->store, canvas_size(*a), layer.mask->tiles, layer.mask->enabled);
      if (!plane) return;
      load_shape(h, history, plane->plane, "selection.empty_mask");
    });
  });
  // The active layer's vector mask path as the selection (its painted part plays no role).
  add(T::PathToSelection, [a, load_shape](AppAction&&) {
    selection_command(*a, [a, load_shape](SelectionHost& h, UndoHistory& history) {
      const DocumentLayers& doc = a->live->content.layers_state;
      if (doc.active_layer >= doc.layers.size() || !doc.layers[doc.active_layer].vector_mask) return;
      const auto [width, height] = canvas_size(*a);
      const auto plane = rasterize_vector_mask(*doc.layers[doc.active_layer].vector_mask, width, height);
      if (!plane) {
        show_status(*a, std::string(tr("selection.path_unreadable.title")), std::string(tr("selection.path_unreadable.text")),
                    true);
        return;
      }
      load_shape(h, history, *plane, "selection.empty_path");
    });
  });
  add(T::ToggleQuickMask, [a](AppAction&&) {
    selection_command(*a, [](SelectionHost& h, UndoHistory&) { toggle_quick_mask(h.quick_mask, h.session); });
  });
  add(T::SaveSelectionChannel, [a](AppAction&&) {
    selection_command(*a, [a](SelectionHost& h, UndoHistory& history) {
      auto saved = save_selection_as_channel(a->live->content.layers_state, h.session, history);
      if (!saved) return show_notice(*a, std::string(tr("selection.channel_save_failed.title")), tr_error_text(saved.error()));
      if (!*saved) return;
      // Saved under the next free name, then offered for naming: Cancel keeps that name.
      for (const SelectionChannel& c : a->live->content.layers_state.selection_channels)
        if (c.id == **saved) return open_rename_channel_dialog(*a, c.id, c.name);
    });
  });
  add(T::LoadSelectionChannel, [a](AppAction&& action) {
    const auto* p = action.get<payload::U64U8>();
    if (p == nullptr || p->b > 3) return;
    selection_command(*a, [a, p = *p](SelectionHost& h, UndoHistory& history) {
      load_selection_channel(a->live->content.layers_state, h.session, history, p.a, static_cast<SelectionCombine>(p.b));
    });
  });
  add(T::DeleteSelectionChannel, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    if (id == nullptr) return;
    selection_command(*a, [a, id = *id](SelectionHost&, UndoHistory& history) {
      delete_selection_channel(a->live->content.layers_state, history, id);
    });
  });

  // In the Vector mode the clipboard commands work on objects while there are some to take.
  add(T::Copy, [a](AppAction&&) {
    if (!a->canvas_asks.object_clipboard_command(*a, T::Copy)) copy_pixels_command(*a);
  });
  add(T::Cut, [a](AppAction&&) {
    if (!a->canvas_asks.object_clipboard_command(*a, T::Cut)) cut_pixels_command(*a);
  });
  add(T::Paste, [a](AppAction&&) {
    if (!a->canvas_asks.object_clipboard_command(*a, T::Paste)) paste_command(*a, false);
  });
  add(T::PasteNewLayer, [a](AppAction&&) {
    if (!a->canvas_asks.object_clipboard_command(*a, T::PasteNewLayer)) paste_command(*a, true);
  });
  add(T::PasteReferenceImage, [a](AppAction&&) { paste_command(*a, false, true); });
  add(T::DeleteInside, [a](AppAction&&) { delete_selection_command(*a, false); });
  add(T::DeleteOutside, [a](AppAction&&) { delete_selection_command(*a, true); });
}

}  // namespace quoril
