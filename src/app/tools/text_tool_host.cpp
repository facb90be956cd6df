#include "app/tools/text_tool_host.h"
#include "app/tools/text_objects_host.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <thread>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/recovery.h"
#include "app/effects/effects_host.h"
#include "app/ui_access.h"
#include "ui/gui/ui_context.h"
#include "app/effects/live_effects_check.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/selection/selection_host_state.h"
#include "canvas/compositor.h"
#include "canvas/cpu/stroke_merge.h"
#include "tiles/tile_store.h"
#include "common/channel.h"
#include "common/memory_guard.h"
#include "common/unicode_text.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"
#include "document/layer_props.h"
#include "platform/gpu/gpu.h"
#include "text/font_registry.h"
#include "text/text_layout.h"
#include "text/text_block_handles.h"
#include "text/text_block_record.h"
#include "text/text_raster.h"
#include "settings/app_settings.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_rect.h"
#include "ui/gui/widgets.h"
#include "ui/text/text_box_rows.h"
#include "ui/text/text_param_spec.h"

namespace quoril {

struct TextSession {
  TextBlock block;
  std::size_t font_index = 0;
  bool focus_pending = true;  // the field takes the keyboard in its first frame
  std::uint64_t serial = 0;  // each block gets a field of its own
  std::uint32_t selection_start = 0, selection_end = 0;  // characters selected in the field
  // A reopened text layer: its id and its tiles, taken out while the preview stands in.
  std::uint64_t target_layer = 0;
  TileGrid saved_tiles;
  // The laid-out block's size (at least 1 x 1), which its frame and handles take, and the
  // drag a press on a handle or inside the block started.
  std::array<float, 2> measured_size{1.0f, 1.0f};
  std::optional<TextBlockDrag> drag;
  // The block as last laid out, its face and layout: a keystroke that changes only the text
  // lays out again from it, keeping the lines the keystroke left alone.
  std::optional<TextBlock> laid_block;
  SharedFontFace laid_face;
  std::optional<TextBlockLayout> layout;
};

struct TextToolState {
  std::unique_ptr<FontRegistry> registry = std::make_unique<FontRegistry>(std::vector<FontFamilyEntry>{});
  std::vector<std::string> installed_family_names;
  std::optional<Receiver<FontScan>> fonts;
  bool scan_started = false;
  std::optional<TextSession> session;
  std::uint64_t sessions_started = 0;
  TextBlock last_block;  // the template every new block starts from
  // The preview: a canvas-sized buffer, its texture and what was last drawn into them.
  std::vector<std::uint8_t> preview;
  std::uint64_t preview_width = 0, preview_height = 0;
  std::optional<TextBlock> rendered;
  std::optional<PixelRect> dirty;
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  // A texture dropped while this frame's draw list may still show it lives one frame more.
  std::shared_ptr<gpu::Texture> retired;
  std::uint64_t positioned_serial = 0;  // the block whose field was last placed
  std::vector<std::string> reported_missing_fonts;  // sets of families already named this run
  // A press of a text tool on the canvas (or a text command) before the font scan arrived: the
  // tab and the tool it was made with, and what it does once the fonts are known.
  struct PressBeforeFonts {
    std::uint64_t tab = 0;
    std::optional<ToolId> tool;  // none for a command
    std::function<void(App&)> land;
  };
  std::optional<PressBeforeFonts> press_before_fonts;
  bool area_text = false;  // the vector Type tool places text in a box rather than at a point
  // The characters last highlighted in the typography panel's text field.
  std::optional<TextFieldSelection> field_selection;
  // The font scan's thread, last so that it ends first: its destructor asks the scan to stop
  // and waits for it. A detached scan could still be running on the task pool while the
  // process exits, which tears the pool down under it and aborts the exit.
  std::jthread font_scan;
};

namespace {

// The points the text panel's rows are laid out for: the width of its text field and a margin.
constexpr float kTextPanelWidth = 300.0f;

// The first state takes the style new blocks start from out of the preferences.
TextToolState& state(ToolsPart& app) {
  if (!app.text_tool) {
    app.text_tool = std::make_shared<TextToolState>();
    TextBlock& last = app.text_tool->last_block;
    last.size = 48.0f;
    if (const auto& t = app.settings.text) {
      last.family = t->family_name;
      last.bold = t->bold;
      last.italic = t->italic;
      last.underline = t->underline;
      last.size = std::isfinite(t->size_px) ? std::clamp(t->size_px, 4.0f, 1024.0f) : 48.0f;
      last.align = t->align <= 3 ? t->align : 0;
      last.tracking = std::isfinite(t->tracking) ? t->tracking : 0.0f;
      last.line_spacing = std::isfinite(t->line_spacing) ? t->line_spacing : 1.0f;
      last.outline = t->outline;
    }
  }
  return *app.text_tool;
}

bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, i);
    if (!is_unicode_white_space(d.c)) return true;
    i += d.len;
  }
  return false;
}

// The face the block is set in: its family in the session's style, else the default family.
SharedFontFace block_face(TextToolState& s, const TextSession& session) {
  FontRegistry& registry = *s.registry;
  if (registry.families().empty()) return nullptr;
  const std::size_t index = std::min(session.font_index, registry.families().size() - 1);
  if (SharedFontFace face = load_font_face(registry, index, session.block.bold, session.block.italic)) return face;
  if (const auto fallback = registry.default_family())
    return load_font_face(registry, *fallback, session.block.bold, session.block.italic);
  return nullptr;
}

std::size_t family_index_for(const TextToolState& s, std::string_view family) {
  for (std::size_t i = 0; i < s.installed_family_names.size(); ++i)
    if (equal_ignoring_ascii_case(s.installed_family_names[i], family)) return i;
  return s.registry->default_family().value_or(0);
}

void hide_preview(TextToolState& s) {
  s.rendered.reset();
  s.dirty.reset();
  s.preview.clear();
  s.preview.shrink_to_fit();
  if (s.texture) s.retired = std::move(s.texture);
  s.texture.reset();
  s.view.reset();
}

// The session block's layout with these runs (its base face first), laid out again from the
// last one when nothing but the text changed since.
const std::optional<TextBlockLayout>& session_layout(TextSession& session, const FontRunList& runs) {
  const TextBlock& block = session.block;
  const bool same_style = session.laid_block && session.layout && session.laid_face == runs.runs[0].font &&
                          [&] {
                            TextBlock before = *session.laid_block;
                            before.text = block.text;
                            return before == block;
                          }();
  if (same_style && session.laid_block->text == block.text) return session.layout;
  const TextLayoutParams params = text_layout_params(block);
  session.layout = same_style ? relayout_text_block(*session.layout, session.laid_block->text, block.text, runs, params)
                              : layout_text_block(block.text, runs, params);
  session.laid_block = block;
  session.laid_face = runs.runs[0].font;
  return session.layout;
}

// The laid-out size the frame shows; an Area block whose width was never set takes it.
void measure_block(TextSession& session, const FontRunList& runs) {
  TextBlock& block = session.block;
  const auto& layout = session_layout(session, runs);
  auto at_least_one = [](float v) { return std::isfinite(v) ? std::max(v, 1.0f) : 1.0f; };
  session.measured_size = layout ? std::array{at_least_one(layout->width), at_least_one(layout->height)}
                                 : std::array{1.0f, 1.0f};
  if (block.box_width && !(std::isfinite(*block.box_width) && *block.box_width > 0.0f))
    block.box_width = std::clamp(session.measured_size[0], 16.0f, 8192.0f);
}

// A reopened layer shows the preview as its own pixels, in its place in the stack with its
// opacity, blend and mask, and its live effects are drawn again from them. Its tiles are out
// meanwhile (the session keeps them), so the cells the last and the new block cover are
// rebuilt from the preview alone; placing or cancelling puts the kept tiles back first.
void show_in_edited_layer(EffectsPart& app, TextToolState& s, const std::optional<PixelRect>& changed) {
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  const std::uint64_t id = s.session->target_layer;
  const auto index = layer_index_of(doc, id);
  if (!index || !app.store) return;
  std::vector<std::uint64_t> cells;
  if (changed) {
    const GridSize grid = grid_size_for_canvas(content.width, content.height);
    cells = tiles_in_rect(changed->x0, changed->y0, changed->x1, changed->y1, grid.tiles_across, grid.tiles_down);
    Layer& layer = doc.layers[*index];
    for (const std::uint64_t c : cells)
      if (c < layer.tiles.size()) set_layer_cell(layer, c, nullptr);
    if (s.dirty)
      merge_stroke_into_layer(doc, *index, app.store,
                              StrokeMerge{s.preview, content.width, content.height, *s.dirty, 1.0f, StrokeMergeMode::Paint});
    if (app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
    app.canvas_needs_composite = true;
  }
  request_live_effects_preview(app, LiveEffectsPreviewTarget::TextEdit, id, cells);
  request_app_redraw(app);
}

// The overlay stands in for the block only where no layer shows it: a new block, or a
// reopened layer that is hidden.
bool preview_over_canvas(const DocumentsPart& app, const TextToolState& s) {
  if (!s.session || s.session->target_layer == 0) return true;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, s.session->target_layer);
  return !index || !layer_is_effectively_visible(doc, *index);
}

// Renders the open block into the preview buffer and uploads what changed: the last
// rectangle drawn is erased, the union of old and new is sent.
void refresh_preview(EffectsPart& app, TextToolState& s) {
  if (!s.session || !app.live) return;
  if (s.rendered && *s.rendered == s.session->block) return;
  const std::uint64_t w = app.live->content.width, h = app.live->content.height;
  if (w == 0 || h == 0) return;
  if (s.preview_width != w || s.preview_height != h || s.preview.size() != w * h * 4 || (app.device && !s.texture)) {
    s.preview.assign(w * h * 4, 0);
    s.preview_width = w;
    s.preview_height = h;
    s.dirty.reset();
  }
  if (app.device && !s.texture) {
    s.texture = app.device->create_texture({"text preview",
                                            {std::uint32_t(w), std::uint32_t(h), 1},
                                            1,
                                            gpu::TextureDimension::D2,
                                            gpu::TextureFormat::Rgba8Unorm,
                                            gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
                                            {}});
    s.view = s.texture->create_view();
    app.device->queue().write_texture({s.texture, 0, {0, 0, 0}}, s.preview, {0, std::uint32_t(w * 4), std::uint32_t(h)},
                                      {std::uint32_t(w), std::uint32_t(h), 1});
  }
  std::optional<PixelRect> upload = s.dirty;
  if (s.dirty)
    for (std::uint64_t y = s.dirty->y0; y <= s.dirty->y1; ++y)
      std::fill_n(s.preview.data() + (y * w + s.dirty->x0) * 4, (s.dirty->x1 - s.dirty->x0 + 1) * 4, 0);
  s.dirty.reset();
  if (const SharedFontFace face = block_face(s, *s.session)) {
    const FontRunList runs = build_text_block_runs(s.session->block, face, *s.registry);
    measure_block(*s.session, runs);
    const auto& layout = session_layout(*s.session, runs);
    s.dirty = layout ? render_text_block(s.preview, w, h, s.session->block, runs, &*layout) : std::nullopt;
  }
  if (s.dirty) upload = upload ? union_rect(*upload, *s.dirty) : *s.dirty;
  s.rendered = s.session->block;
  if (s.session->target_layer != 0) show_in_edited_layer(app, s, upload);
  if (!upload || !app.device || !s.texture) return;
  const std::uint64_t uw = upload->x1 - upload->x0 + 1, uh = upload->y1 - upload->y0 + 1;
  const std::uint64_t first = (upload->y0 * w + upload->x0) * 4;
  const std::uint64_t last = (upload->y1 * w + upload->x1) * 4 + 4;
  app.device->queue().write_texture({s.texture, 0, {std::uint32_t(upload->x0), std::uint32_t(upload->y0), 0}},
                                    std::span(s.preview).subspan(first, last - first),
                                    {0, std::uint32_t(w * 4), std::uint32_t(uh)},
                                    {std::uint32_t(uw), std::uint32_t(uh), 1});
}

void remember_style(TextToolState& s) {
  if (!s.session) return;
  s.last_block = s.session->block;
  s.last_block.text.clear();
  s.last_block.spans.clear();
}

void layer_pixels_changed(DocumentsPart& app) {
  app.canvas_needs_composite = true;
  ++app.live->content.layers_state.revision;
  note_layer_change(app, std::chrono::steady_clock::now());
  request_app_redraw(app);
}

// Puts a reopened layer's own tiles back.
void restore_saved_tiles(DocumentsPart& app, TextSession& session) {
  if (session.target_layer == 0 || !app.live) return;
  DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, session.target_layer);
  if (!index) return;
  Layer& layer = doc.layers[*index];
  for (std::uint64_t cell = 0; cell < session.saved_tiles.size() && cell < layer.tiles.size(); ++cell)
    set_layer_cell(layer, cell, session.saved_tiles[cell]);
  session.saved_tiles.clear();
  layer_pixels_changed(app);
}

// The block a text layer's record holds, repaired as a file's values are; none for other layers.
std::optional<TextBlock> layer_text_block(const Layer& layer, const LoadedDocument& content) {
  if (!layer.text) return std::nullopt;
  return text_block_from_record(layer.text->data, layer.text->spans, layer.text->epoch,
                                {content.width / 2.0f, content.height / 2.0f});
}

// The record a text layer keeps, so that its text stays editable and a save stores it with
// the shaped layout engine.
SharedRecord<TextLayerRecord> text_record_of(const TextBlock& block, std::uint64_t layer_id) {
  return std::make_shared<const TextLayerRecord>(
      TextLayerRecord{text_layer_data(block), text_span_data(block, layer_id), static_cast<std::uint8_t>(TextEngine::Shaped)});
}

// The block rendered over a canvas-sized buffer, with the rectangle it covers; none when
// the buffer cannot be had (the status says so) or nothing shows.
std::optional<std::pair<std::vector<std::uint8_t>, PixelRect>> render_block_pixels(AppCore& app, TextToolState& s,
                                                                                   const LoadedDocument& content,
                                                                                   const TextBlock& block,
                                                                                   const SharedFontFace& face) {
  std::vector<std::uint8_t> pixels;
  std::optional<PixelRect> rect;
  const std::uint64_t bytes = std::uint64_t{content.width} * content.height * 4;
  if (allocation_may_succeed(bytes)) {
    pixels.assign(bytes, 0);
    rect = render_text_block(pixels, content.width, content.height, block, build_text_block_runs(block, face, *s.registry));
  }
  if (!rect) {
    show_status_keys(app, "texttool.not_placed.title", "texttool.not_placed.text", true);
    return std::nullopt;
  }
  return std::pair{std::move(pixels), *rect};
}

// The text layer at `index` holds `block` from now on: its record, its name and the pixels
// rendered for it, as one undo step (or part of the caller's open group) that gives back the
// old pixels, text and name. False, with nothing changed, when the store cannot record them.
bool replace_text_layer_content(CanvasPart& app, std::uint64_t index, const TextBlock& block,
                                std::span<const std::uint8_t> pixels, const PixelRect& rect) {
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  UndoHistory& history = *content.undo_history;
  Layer& layer = doc.layers[index];
  std::vector<std::uint64_t> cells(layer.tiles.size());
  for (std::uint64_t c = 0; c < cells.size(); ++c) cells[c] = c;
  close_merge_windows(history);
  begin_undo_group(history);
  if (auto pushed = push_layer_tiles_undo(history, *app.store, layer, cells); !pushed) {
    end_undo_group(history);
    record_tile_fault(*app.store, pushed.error());
    return false;
  }
  push_undo_entry(history, LayerPropertiesEntry{snapshot_layer_properties(layer), layer.id});
  const std::optional<TextBlock> old_block = layer_text_block(layer, content);
  if (auto name = updated_text_layer_name(layer.name, old_block ? &*old_block : nullptr, block.text))
    set_layer_name(doc, index, std::move(*name));
  layer.text = text_record_of(block, layer.id);
  for (const std::uint64_t c : cells) set_layer_cell(layer, c, nullptr);
  const StrokeMerge merge{pixels, content.width, content.height, rect, 1.0f, StrokeMergeMode::Paint};
  merge_stroke_into_layer(doc, index, app.store, merge);
  end_undo_group(history);
  layer_pixels_changed(app);
  return true;
}

// A new layer above the active one holding the rendered block, as one undo step.
void place_text_block(CanvasPart& app, TextToolState& s) {
  TextSession session = std::move(*s.session);
  s.session.reset();
  hide_preview(s);
  if (!app.live || !app.store) return;
  // A reopened layer gets its own tiles back first: they are what its undo step restores.
  restore_saved_tiles(app, session);
  if (!has_visible_text(session.block.text)) return;
  const SharedFontFace face = block_face(s, session);
  if (!face) return;
  LoadedDocument& content = app.live->content;
  auto rendered = render_block_pixels(app, s, content, session.block, face);
  if (!rendered) return;
  const auto& [pixels, rect] = *rendered;
  if (tile_store_fault(*app.store)) return;
  settle_canvas_paint(app);
  DocumentLayers& doc = content.layers_state;
  UndoHistory& history = *content.undo_history;
  if (session.target_layer != 0) {
    if (const auto index = layer_index_of(doc, session.target_layer))
      (void)replace_text_layer_content(app, *index, session.block, pixels, rect);
    return;
  }
  begin_undo_group(history);
  const std::uint64_t index = add_raster_layer(doc, std::min<std::uint64_t>(doc.active_layer + 1, doc.layers.size()));
  push_undo_entry(history, LayerAddedEntry{index, doc.layers[index].id});
  set_layer_name(doc, index, text_layer_name(session.block.text));
  doc.layers[index].text = text_record_of(session.block, doc.layers[index].id);
  const StrokeMerge merge{pixels, content.width, content.height, rect, 1.0f, StrokeMergeMode::Paint};
  merge_stroke_into_layer(doc, index, app.store, merge);
  end_undo_group(history);
  layer_pixels_changed(app);
}

// A block's frame on the canvas as laid out with its face; none without a face to set it in.
std::optional<TextBlockFrame> laid_out_frame(TextToolState& s, const TextBlock& block) {
  TextSession probe;
  probe.block = block;
  probe.font_index = family_index_for(s, block.family);
  const SharedFontFace face = block_face(s, probe);
  if (!face) return std::nullopt;
  const auto layout = layout_text_block(block.text, build_text_block_runs(block, face, *s.registry), text_layout_params(block));
  const std::array<float, 2> size = layout ? std::array{layout->width, layout->height} : std::array{1.0f, 1.0f};
  return text_block_frame(block, size);
}

// The text layer under a canvas point, topmost first: its index and its block.
std::optional<std::pair<std::uint64_t, TextBlock>> text_layer_at(DocumentsPart& app, TextToolState& s, std::array<float, 2> at) {
  if (!app.live) return std::nullopt;
  const LoadedDocument& content = app.live->content;
  const auto& layers = content.layers_state.layers;
  for (std::uint64_t i = layers.size(); i-- > 0;) {
    std::optional<TextBlock> found = layer_text_block(layers[i], content);
    if (!found) continue;
    const auto frame = laid_out_frame(s, *found);
    if (frame && text_block_contains(*frame, {at[0], at[1]})) return std::pair{i, std::move(*found)};
  }
  return std::nullopt;
}

// Opens a text layer: its tiles come out while the preview stands in for them.
void edit_text_layer(CanvasPart& app, TextToolState& s, std::uint64_t index, TextBlock block) {
  DocumentLayers& doc = app.live->content.layers_state;
  // Its effects are drawn from what the layer shows, which the preview replaces meanwhile.
  const std::uint64_t id = doc.layers[index].id;
  if (!check_live_effects_preview(app, std::span(&id, 1), false, "Text editing")) return;
  settle_canvas_paint(app);
  Layer& layer = doc.layers[index];
  doc.active_layer = index;
  doc.selected_layers = {index};
  TextSession session;
  session.font_index = family_index_for(s, block.family);
  session.block = std::move(block);
  session.block.engine = TextEngine::Shaped;
  session.serial = ++s.sessions_started;
  session.target_layer = layer.id;
  session.saved_tiles = take_layer_tiles(layer);
  s.session = std::move(session);
  s.rendered.reset();
  layer_pixels_changed(app);
}

void start_block(ToolsPart& app, TextToolState& s, std::array<float, 2> at) {
  TextSession session;
  session.block = s.last_block;
  session.block.text.clear();
  session.block.spans.clear();
  session.block.box_width.reset();
  session.block.color = app.main_color;
  session.block.position = at;
  session.block.rotation = 0.0f;
  session.block.engine = TextEngine::Shaped;
  session.font_index = family_index_for(s, session.block.family);
  session.serial = ++s.sessions_started;
  if (session.font_index < s.installed_family_names.size())
    session.block.family = s.installed_family_names[session.font_index];
  s.session = std::move(session);
  s.rendered.reset();
  request_app_redraw(app);
}

// A press of the Text tool away from the open block's handles: the open block is placed, and a
// text layer under the press opens for editing, or a new block starts there.
void press_text_tool(ToolsPart& app, TextToolState& s, std::array<float, 2> at) {
  finish_text_edit(app);
  if (auto hit = text_layer_at(app, s, at)) {
    if (app.live->content.layers_state.layers[hit->first].locked) {
      show_notice_keys(app, "texttool.locked.title", "texttool.locked.text");
      return;
    }
    edit_text_layer(app, s, hit->first, std::move(hit->second));
    return;
  }
  start_block(app, s, at);
}

// A press (or command) kept while the fonts were scanned lands once they are known, in the tab
// it was made in and while its tool is still chosen.
void land_press_before_fonts(App& app, TextToolState& s) {
  if (!s.press_before_fonts || s.installed_family_names.empty()) return;
  const TextToolState::PressBeforeFonts press = *std::exchange(s.press_before_fonts, std::nullopt);
  if (!app.live || app.active_tab >= app.tabs.size() || app.tabs[app.active_tab].id != press.tab ||
      (press.tool && canvas_tool(app) != *press.tool) || !press.land)
    return;
  press.land(app);
}

// The open block's frame and handles, in canvas pixels.
struct BlockFrame {
  TextBlockFrame frame;
  TextBlockHandles handles;
};
std::optional<BlockFrame> open_block_frame(const DocumentsPart& app, const TextToolState& s, const ViewMapping& m) {
  if (!s.session || !app.live || !has_visible_text(s.session->block.text)) return std::nullopt;
  BlockFrame out;
  out.frame = text_block_frame(s.session->block, s.session->measured_size);
  const LoadedDocument& content = app.live->content;
  out.handles = text_block_handles(out.frame, {double(content.width), double(content.height)}, m.scale);
  return out;
}

std::array<CanvasPoint, 6> handles_on_screen(const TextBlockHandles& h, const ViewMapping& m) {
  std::array<CanvasPoint, 6> out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = m.to_window(h.corners[i][0], h.corners[i][1]);
  out[4] = m.to_window(h.rotation[0], h.rotation[1]);
  out[5] = m.to_window(h.side[0], h.side[1]);
  return out;
}

// A press on a handle of the open block, or inside it, starts a drag there.
bool start_block_drag(CanvasPart& app, TextToolState& s, CanvasPoint pointer_window, std::array<float, 2> at) {
  const auto mapping = view_mapping(app);
  if (!mapping) return false;
  const auto block = open_block_frame(app, s, *mapping);
  if (!block) return false;
  const CanvasPoint press{at[0], at[1]};
  // The pointer comes in the input's window pixels: the handles go there the same way.
  std::array<CanvasPoint, 6> handles{};
  const TextBlockHandles& h = block->handles;
  const std::array<CanvasPoint, 6> canvas_points{h.corners[0], h.corners[1], h.corners[2], h.corners[3], h.rotation, h.side};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto p = app_canvas_to_window(app, float(canvas_points[i][0]), float(canvas_points[i][1]));
    if (!p) return false;
    handles[i] = {(*p)[0], (*p)[1]};
  }
  auto kind = text_handle_at(handles, pointer_window);
  if (!kind && text_block_contains(block->frame, press)) kind = TextBlockDragKind::Move;
  if (!kind) return false;
  s.session->drag = begin_text_block_drag(*kind, s.session->block, block->frame, press);
  return true;
}

// The frame joins the four corners; the corners and the side handle are squares, the
// rotation handle a circle on a stalk from the nearest edge's middle.
void draw_block_frame(ImDrawList* list, const BlockFrame& block, const ViewMapping& m) {
  const ImU32 line = IM_COL32(40, 140, 255, 255), fill = IM_COL32(255, 255, 255, 255);
  const auto screen = handles_on_screen(block.handles, m);
  auto at = [&](std::size_t i) { return ImVec2(float(screen[i][0]), float(screen[i][1])); };
  for (std::size_t i = 0; i < 4; ++i) list->AddLine(at(i), at((i + 1) % 4), line, 1.5f);
  const TextBlockFrame& f = block.frame;
  const std::array<CanvasPoint, 4> edge_middles{text_block_point(f, 0, -f.half_height), text_block_point(f, 0, f.half_height),
                                                text_block_point(f, f.half_width, 0), text_block_point(f, -f.half_width, 0)};
  const CanvasPoint* stalk = &edge_middles[0];
  for (const CanvasPoint& p : edge_middles)
    if (std::hypot(p[0] - block.handles.rotation[0], p[1] - block.handles.rotation[1]) <
        std::hypot((*stalk)[0] - block.handles.rotation[0], (*stalk)[1] - block.handles.rotation[1]))
      stalk = &p;
  const auto foot = m.to_window((*stalk)[0], (*stalk)[1]);
  list->AddLine(ImVec2(float(foot[0]), float(foot[1])), at(4), line, 1.0f);
  list->AddCircleFilled(at(4), 5.0f, fill);
  list->AddCircle(at(4), 5.0f, line, 0, 1.5f);
  for (const std::size_t i : {0, 1, 2, 3, 5}) {
    const ImVec2 c = at(i);
    list->AddRectFilled(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), fill);
    list->AddRect(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), line, 0.0f, 0, 1.5f);
  }
}

std::uint32_t char_index(std::string_view text, int byte) {
  return text_char_count(text.substr(0, static_cast<std::size_t>(std::clamp<int>(byte, 0, static_cast<int>(text.size())))));
}

int remember_selection(ImGuiInputTextCallbackData* data) {
  auto* session = static_cast<TextSession*>(data->UserData);
  const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const std::uint32_t a = char_index(text, data->SelectionStart), b = char_index(text, data->SelectionEnd);
  session->selection_start = std::min(a, b);
  session->selection_end = std::max(a, b);
  return 0;
}

// The style of the selected characters: the span over the selection's first character, over
// the block's own style.
struct SelectionStyle {
  bool bold = false, italic = false, own = false;
  float size = 48.0f;
  Rgb8 color{};
};
SelectionStyle selection_style(const TextSession& session) {
  const TextBlock& b = session.block;
  SelectionStyle out{b.bold, b.italic, false, b.size, b.color};
  for (const TextSpan& s : b.spans) {
    if (s.end <= session.selection_start || s.start >= session.selection_end) continue;
    out.own = true;
    if (s.start > session.selection_start) continue;
    out.bold = s.bold.value_or(b.bold);
    out.italic = s.italic.value_or(b.italic);
    out.size = s.size.value_or(b.size);
    out.color = s.color.value_or(b.color);
  }
  return out;
}

// Bold, italic, colour, size and Plain for the selected characters.
void text_style_row(TextSession& session) {
  const bool selected = session.selection_start != session.selection_end;
  const SelectionStyle style = selection_style(session);
  std::optional<TextSpanPatch> patch;
  auto hint = [&](std::string_view key) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(tr(selected ? key : "tooloptions.text_select_hint")).c_str());
  };
  ImGui::BeginDisabled(!selected);
  if (ImGui::Selectable("B", style.bold, 0, ImVec2(18.0f, 0.0f))) patch.emplace().bold = !style.bold;
  hint("tooloptions.text_bold_hover");
  ImGui::SameLine();
  if (ImGui::Selectable("I", style.italic, 0, ImVec2(18.0f, 0.0f))) patch.emplace().italic = !style.italic;
  hint("tooloptions.text_italic_hover");
  ImGui::SameLine();
  float rgb[3] = {style.color[0] / 255.0f, style.color[1] / 255.0f, style.color[2] / 255.0f};
  if (ImGui::ColorEdit3("##text_color", rgb, ImGuiColorEditFlags_NoInputs)) {
    Rgb8 c{};
    for (int i = 0; i < 3; ++i) c[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
    patch.emplace().color = c;
  }
  hint("tooloptions.text_color_hover");
  ImGui::SameLine();
  float size = style.size;
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::DragFloat("##text_span_size", &size, 0.5f, 4.0f, 1024.0f, "%.0f px"))
    patch.emplace().size = std::clamp(size, 4.0f, 1024.0f);
  hint("tooloptions.text_size_hover");
  ImGui::SameLine();
  ImGui::BeginDisabled(selected && !style.own);
  if (ImGui::Button(std::string(tr("tooloptions.text_plain")).c_str())) patch.emplace().plain = true;
  ImGui::EndDisabled();
  hint("tooloptions.text_plain_hover");
  ImGui::EndDisabled();
  if (patch)
    apply_span_patch(session.block.spans, session.selection_start, session.selection_end, *patch,
                     text_char_count(session.block.text));
}

// The block's font family and size.
// The text panel's rows over a copy of the block's own style; what they changed goes back
// into the block. The family comes back through its action.
TextBoxStyle box_style_of(const TextSession& session) {
  const TextBlock& b = session.block;
  TextBoxStyle style;
  style.family = session.font_index;
  style.bold = b.bold;
  style.italic = b.italic;
  style.underline = b.underline;
  style.size = b.size;
  style.letter_spacing = b.tracking;
  style.line_spacing = b.line_spacing;
  style.wrap = b.box_width.has_value();
  if (b.box_width && std::isfinite(*b.box_width) && *b.box_width > 0.0f)
    style.wrap_width = static_cast<std::uint32_t>(std::lround(std::min(*b.box_width, 8192.0f)));
  style.band = b.outline.has_value();
  if (b.outline) {
    style.band_width = b.outline->width;
    style.band_color = b.outline->color;
  }
  style.align = b.align;
  style.color = b.color;
  return style;
}

void apply_box_style(TextSession& session, const TextBoxStyle& before, const TextBoxStyle& after) {
  TextBlock& b = session.block;
  auto finite_in = [](float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; };
  b.bold = after.bold;
  b.italic = after.italic;
  b.underline = after.underline;
  if (after.size != before.size) b.size = finite_in(after.size, kTextSizeMin, kTextSizeMax, b.size);
  if (after.letter_spacing != before.letter_spacing) b.tracking = finite_in(after.letter_spacing, kTextTrackingMin, kTextTrackingMax, b.tracking);
  if (after.line_spacing != before.line_spacing) b.line_spacing = finite_in(after.line_spacing, kTextLineSpacingMin, kTextLineSpacingMax, b.line_spacing);
  // A box without a chosen width takes the measured one at the next render.
  if (!after.wrap) b.box_width.reset();
  else if (after.wrap != before.wrap || after.wrap_width != before.wrap_width) b.box_width = float(after.wrap_width);
  if (!after.band) b.outline.reset();
  else if (after.band != before.band || after.band_width != before.band_width || after.band_color != before.band_color)
    b.outline = TextOutline{after.band_color, after.band_width};
  b.align = after.align <= 3 ? after.align : 0;
  b.color = after.color;
}

void block_style_rows(AppCore& app, TextToolState& s, TextSession& session) {
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  const TextBoxStyle before = box_style_of(session);
  TextBoxStyle after = before;
  std::vector<AppAction> actions;
  text_box_rows(*ui, s.installed_family_names, after, kTextPanelWidth, actions);
  if (after != before) actions.insert(actions.begin(), make_action<ActionTag::SetTextSessionValue>(RecordPayload::of(after)));
  for (AppAction& action : actions) run_app_action(app, std::move(action));
}

ImTextureID text_texture_id(const gpu::Texture& t) { return reinterpret_cast<ImTextureID>(std::uintptr_t{t.gl_name()}); }

// The field the text is typed into, beside the block; Ctrl+Enter confirms, Escape cancels.
void draw_text_field(ToolsPart& app, TextToolState& s, const ViewMapping& m) {
  TextSession& session = *s.session;
  if (s.positioned_serial != session.serial) {
    // Below the first line of the block, which is centred on the click.
    const auto centre = m.to_window(session.block.position[0], session.block.position[1]);
    const float below = static_cast<float>(session.block.size * m.scale * 0.6) + 8.0f;
    ImGui::SetNextWindowPos(ImVec2(float(centre[0]), float(centre[1]) + below), ImGuiCond_Always);
    s.positioned_serial = session.serial;
  } else if (session.drag) {
    // While the block is dragged the field follows it, below the frame however it is turned,
    // so that it never covers the lettering.
    const TextBlockFrame frame = text_block_frame(session.block, session.measured_size);
    const auto centre = m.to_window(frame.centre[0], frame.centre[1]);
    double bottom = centre[1];
    for (const double u : {-frame.half_width, frame.half_width})
      for (const double v : {-frame.half_height, frame.half_height}) {
        const CanvasPoint corner = text_block_point(frame, u, v);
        bottom = std::max(bottom, m.to_window(corner[0], corner[1])[1]);
      }
    ImGui::SetNextWindowPos(ImVec2(float(centre[0]), float(bottom) + 12.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  }
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
  bool confirm = false, cancel = false;
  if (ImGui::Begin("##text_block_field", nullptr, kFlags)) {
    ImGui::PushID(static_cast<int>(session.serial));
    // The field stays on the screen: a block near the bottom edge gets it above its lettering.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize(), display = ImGui::GetIO().DisplaySize;
    if (size.y > 0.0f && pos.y + size.y > display.y)
      ImGui::SetWindowPos(ImVec2(pos.x, std::max(0.0f, display.y - size.y)));
    if (size.x > 0.0f && pos.x + size.x > display.x)
      ImGui::SetWindowPos(ImVec2(std::max(0.0f, display.x - size.x), ImGui::GetWindowPos().y));
    std::string text = session.block.text;
    if (session.focus_pending && ui_host_field_may_take_keyboard(app)) {
      ImGui::SetKeyboardFocusHere();
      session.focus_pending = false;
      // The field takes the keyboard and its size in the next frames. A block that opens with
      // no input behind it (a press kept until the fonts were scanned) would rest on this one,
      // and the first letters typed would miss the field.
      if (UiContext* ui = ui_host_context(app)) ui->repaint().request_settle_frames(3);
    }
    if (ImGui::InputTextMultiline("##text", &text, ImVec2(280.0f, ImGui::GetTextLineHeight() * 4.0f),
                                  ImGuiInputTextFlags_CallbackAlways, remember_selection, &session)) {
      const std::string clean = sanitize_text_content(text);
      text_change_span(session.block.spans, session.block.text, clean);
      session.block.text = clean;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
      const ImGuiIO& io = ImGui::GetIO();
      if (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) confirm = true;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) cancel = true;
    }
    ImGui::PopID();
    text_style_row(session);
    block_style_rows(app, s, session);
    if (ImGui::Button((std::string(tr("texttool.confirm")) + "###confirm").c_str())) confirm = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("texttool.confirm_hover")).c_str());
    ImGui::SameLine();
    if (ImGui::Button((std::string(tr("dialog.cancel")) + "###cancel").c_str())) cancel = true;
  }
  ImGui::End();
  if (confirm) finish_text_edit(app);
  else if (cancel) discard_text_edit(app);
}

// The Tool Settings panel's editor of the open block: the same text and style as the field
// beside the block, for artists who keep the panel docked rather than type over the canvas.
void text_panel_editor(AppCore& app, TextToolState& s, std::vector<AppAction>& actions) {
  TextSession& session = *s.session;
  ImGui::PushID("text_panel_editor");
  ImGui::PushID(static_cast<int>(session.serial));
  std::string text = session.block.text;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 80.0f);
  if (ImGui::InputTextMultiline("##panel_text", &text, ImVec2(width, ImGui::GetTextLineHeight() * 5.0f),
                                ImGuiInputTextFlags_CallbackAlways, remember_selection, &session)) {
    const std::string clean = sanitize_text_content(text);
    text_change_span(session.block.spans, session.block.text, clean);
    session.block.text = clean;
    request_app_redraw(app);
  }
  if (session.block.text.empty() && !ImGui::IsItemActive()) {
    const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                    ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                        std::string(tr("texttool.panel_text_hint")).c_str());
  }
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  block_style_rows(app, s, session);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::TextWrapped("%s", std::string(tr("texttool.panel_drag_hint")).c_str());
  if (UiContext* ui = ui_host_context(app)) {
    DialogButtons buttons;
    buttons.primary = std::string(tr("texttool.confirm"));
    buttons.primary_enabled = has_visible_text(session.block.text);
    buttons.primary_hover = std::string(tr("texttool.confirm_hover"));
    buttons.secondary = std::string(tr("dialog.cancel"));
    switch (dialog_button_row(*ui, buttons).kind) {
      case DialogButtonResult::Kind::Primary: actions.push_back(make_action<ActionTag::PlaceTextBlock>()); break;
      case DialogButtonResult::Kind::Secondary: actions.push_back(make_action<ActionTag::DiscardTextEdit>()); break;
      default: break;
    }
  }
  ImGui::PopID();
}

}  // namespace

std::function<void()> text_tool_panel_section(ToolsPart& app, std::vector<AppAction>& actions) {
  if (!app.text_tool || !app.text_tool->session) return {};
  return [&app, &actions] {
    if (app.text_tool && app.text_tool->session) text_panel_editor(app, *app.text_tool, actions);
  };
}

void poll_font_loading(App& app) {
  TextToolState& s = state(app);
  if (!s.scan_started) {
    s.scan_started = true;
    auto [sender, receiver] = make_channel<FontScan>();
    s.fonts = std::move(receiver);
    s.font_scan = std::jthread(
        [sender = std::move(sender)](std::stop_token stop) mutable { (void)sender.send(scan_font_folders(stop)); });
  }
  if (!s.fonts) return;
  auto scan = s.fonts->try_recv();
  if (!scan) {
    if (scan.error() == ChannelError::Disconnected) s.fonts.reset();
    return;
  }
  s.registry = std::make_unique<FontRegistry>(std::move(*scan));
  s.installed_family_names.clear();
  for (const FontFamilyEntry& f : s.registry->families()) s.installed_family_names.push_back(f.name);
  s.fonts.reset();
  s.rendered.reset();
  if (s.session) s.session->font_index = family_index_for(s, s.session->block.family);
  land_press_before_fonts(app, s);
  request_app_redraw(app);
}

std::optional<std::array<float, 4>> text_layer_laid_out_box(ToolsPart& app, const Layer& layer) {
  if (!app.live || !text_fonts_known(app)) return std::nullopt;
  TextToolState& s = state(app);
  if (!s.registry) return std::nullopt;
  const std::optional<TextBlock> block = layer_text_block(layer, app.live->content);
  if (!block) return std::nullopt;
  const auto frame = laid_out_frame(s, *block);
  if (!frame) return std::nullopt;
  // The turned rectangle's corners, and the box round them.
  std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const double u : {-frame->half_width, frame->half_width})
    for (const double v : {-frame->half_height, frame->half_height}) {
      const CanvasPoint p = text_block_point(*frame, u, v);
      box = {std::min(box[0], float(p[0])), std::min(box[1], float(p[1])), std::max(box[2], float(p[0])),
             std::max(box[3], float(p[1]))};
    }
  if (!std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
  return box;
}

std::optional<std::uint64_t> text_layer_under(ToolsPart& app, std::array<float, 2> at) {
  if (!app.live || !text_fonts_known(app) || !state(app).registry) return std::nullopt;
  TextToolState& s = state(app);
  const LoadedDocument& content = app.live->content;
  const DocumentLayers& doc = content.layers_state;
  for (std::uint64_t i = doc.layers.size(); i-- > 0;) {
    const Layer& layer = doc.layers[i];
    if (!layer.text || layer.graphic || layer.locked || !layer_is_effectively_visible(doc, i)) continue;
    const std::optional<TextBlock> block = layer_text_block(layer, content);
    if (!block) continue;
    const auto frame = laid_out_frame(s, *block);
    if (frame && text_block_contains(*frame, {at[0], at[1]})) return i;
  }
  return std::nullopt;
}

bool move_text_layer(ToolsPart& app, std::uint64_t index, std::array<float, 2> by) {
  if (!app.live || !app.store || !app.live->content.undo_history || !text_fonts_known(app)) return false;
  TextToolState& s = state(app);
  const DocumentLayers& doc = app.live->content.layers_state;
  if (!s.registry || index >= doc.layers.size() || tile_store_fault(*app.store)) return false;
  std::optional<TextBlock> block = layer_text_block(doc.layers[index], app.live->content);
  if (!block || !std::isfinite(by[0]) || !std::isfinite(by[1])) return false;
  block->position = {block->position[0] + by[0], block->position[1] + by[1]};
  // Set again as the Text tool sets a reopened layer, so the record and the pixels agree.
  block->engine = TextEngine::Shaped;
  TextSession probe;
  probe.block = *block;
  probe.font_index = family_index_for(s, block->family);
  const SharedFontFace face = block_face(s, probe);
  if (!face) return false;
  auto rendered = render_block_pixels(app, s, app.live->content, *block, face);
  if (!rendered) return false;
  return replace_text_layer_content(app, index, *block, rendered->first, rendered->second);
}

FontRegistry& text_font_registry(App& app) {
  poll_font_loading(app);
  return *state(app).registry;
}

const std::vector<std::string>& installed_font_families(App& app) {
  poll_font_loading(app);
  return state(app).installed_family_names;
}

void mark_fonts_reported(ToolsPart& app, const std::vector<std::string>& families) {
  TextToolState& s = state(app);
  const std::vector<std::string_view> views(families.begin(), families.end());
  (void)missing_fonts_note(views, s.installed_family_names, s.reported_missing_fonts);
}

bool text_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (tool != tool::kText) return false;
  TextToolState& s = state(app);
  if (e.phase != kPointerDown) {
    if (!s.session || !s.session->drag) return true;
    if (const auto at = app_window_to_canvas(app, e.x, e.y))
      apply_text_block_drag(*s.session->drag, {(*at)[0], (*at)[1]}, s.session->block);
    if (e.phase == kPointerUp) s.session->drag.reset();
    request_app_redraw(app);
    return true;
  }
  if (s.installed_family_names.empty()) poll_font_loading(app);
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at || !app.live) return true;
  if (s.installed_family_names.empty()) {
    // The fonts are still being scanned: the press is kept, and frames keep coming until they
    // arrive and its block opens, rather than the click doing nothing.
    keep_until_fonts(app, tool::kText, [at = *at](App& a) {
      TextToolState& later = state(a);
      if (!later.session) press_text_tool(a, later, at);
    });
    return true;
  }
  s.press_before_fonts.reset();
  if (start_block_drag(app, s, {e.x, e.y}, *at)) return true;
  press_text_tool(app, s, *at);
  return true;
}

void keep_until_fonts(ToolsPart& app, std::optional<ToolId> tool, std::function<void(App&)> land) {
  if (app.active_tab >= app.tabs.size()) return;
  state(app).press_before_fonts = TextToolState::PressBeforeFonts{app.tabs[app.active_tab].id, tool, std::move(land)};
  request_app_redraw(app);
}

bool refuse_fill_on_text_layer(DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].text) return false;
  show_rasterize_text_prompt(app);
  return true;
}

bool refuse_paint_on_text_layer(SelectionPart& app, ToolId tool, const CanvasPointerEvent& e) {
  const bool paints = tool <= tool::kHeal || tool == tool::kFill || (tool >= tool::kRectangle && tool <= tool::kGradient);
  if (e.phase != kPointerDown || !paints || quick_mask_active(app)) return false;
  return refuse_fill_on_text_layer(app);
}

void text_tool_chosen(App& app, ToolId tool) {
  if (tool != tool::kText) {
    if (app.text_tool && app.text_tool->press_before_fonts && app.text_tool->press_before_fonts->tool &&
        *app.text_tool->press_before_fonts->tool != tool)
      app.text_tool->press_before_fonts.reset();
    // Leaving the tool finishes whichever text is open, a text layer's block or a text
    // object's edit: it is placed as one step and the document shows it changed.
    if (text_entry_open(app)) finish_text_edit(app);
    return;
  }
  // Choosing the tool with an unlocked text layer active opens that layer's text.
  TextToolState& s = state(app);
  if (s.session || !app.live || !app.store) return;
  if (s.installed_family_names.empty()) poll_font_loading(app);
  if (s.installed_family_names.empty()) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size() || doc.layers[doc.active_layer].locked) return;
  if (auto block = layer_text_block(doc.layers[doc.active_layer], app.live->content))
    edit_text_layer(app, s, doc.active_layer, std::move(*block));
}

void capture_text_tool_settings(ToolsPart& app) {
  if (!app.text_tool) return;
  const TextBlock& last = app.text_tool->last_block;
  app.settings.text = TextSettings{last.family, last.bold,     last.italic,       last.underline, last.size,
                                   last.align,  last.tracking, last.line_spacing, last.outline};
}

bool text_fonts_known(const ToolsPart& app) { return app.text_tool && !app.text_tool->installed_family_names.empty(); }

bool type_tool_area_text(ToolsPart& app) { return state(app).area_text; }

std::function<void()> text_tool_bar_style_row(ToolsPart& app) {
  if (!app.text_tool || !app.text_tool->session) return {};
  return [&app] {
    if (app.text_tool && app.text_tool->session) text_style_row(*app.text_tool->session);
  };
}

bool text_entry_open(const ToolsPart& app) {
  return text_edit_session_open(app) || (app.text_tool && app.text_tool->session.has_value());
}

void finish_text_edit(ToolsPart& app) {
  if (commit_text_edit(app)) return;
  if (!app.text_tool || !app.text_tool->session) return;
  TextToolState& s = *app.text_tool;
  remember_style(s);
  if (has_visible_text(s.session->block.text)) {
    place_text_block(app, s);
  } else {
    restore_saved_tiles(app, *s.session);
    s.session.reset();
    hide_preview(s);
  }
  // The layer's effects follow its pixels as placed (or as they were) again.
  end_live_preview(app);
  request_app_redraw(app);
}

void discard_text_edit(ToolsPart& app) {
  if (text_edit_session_open(app)) return cancel_text_edit(app);
  if (!app.text_tool || !app.text_tool->session) return;
  remember_style(*app.text_tool);
  restore_saved_tiles(app, *app.text_tool->session);
  app.text_tool->session.reset();
  hide_preview(*app.text_tool);
  end_live_preview(app);
  request_app_redraw(app);
}

void rasterize_text_layer(ToolsPart& app) {
  finish_text_edit(app);
  if (!app.live || !app.store || tile_store_fault(*app.store)) return;
  DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return;
  Layer& layer = doc.layers[doc.active_layer];
  if (!layer.text || layer.locked) return;
  // The pixels stay; undo gives the record back and with it the editability.
  UndoHistory& history = *app.live->content.undo_history;
  close_merge_windows(history);
  begin_undo_group(history);
  push_undo_entry(history, LayerPropertiesEntry{snapshot_layer_properties(layer), layer.id});
  layer.text.reset();
  end_undo_group(history);
  layer_pixels_changed(app);
}

void register_text_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  routes.add(action_owner(ActionTag::PlaceTextBlock), ActionTag::PlaceTextBlock, [a](AppAction&&) { finish_text_edit(*a); });
  routes.add(action_owner(ActionTag::DiscardTextEdit), ActionTag::DiscardTextEdit,
             [a](AppAction&&) { discard_text_edit(*a); });
  // Done and Cancel of a vector text edit (the finish bar, the options bar, a style control
  // that finishes the edit before its own step).
  routes.add(action_owner(ActionTag::CommitTextEdit), ActionTag::CommitTextEdit,
             [a](AppAction&&) {
               if (commit_text_edit(*a)) request_app_redraw(*a);
             });
  routes.add(action_owner(ActionTag::CancelTextEdit), ActionTag::CancelTextEdit,
             [a](AppAction&&) { cancel_text_edit(*a); });
  routes.add(action_owner(ActionTag::BeginTextEdit), ActionTag::BeginTextEdit, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U64x2>()) begin_text_edit_at(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::SetTextContent), ActionTag::SetTextContent, [a](AppAction&& action) {
    if (auto* text = std::get_if<std::string>(&action.payload)) replace_session_text(*a, std::move(*text));
  });
  // The text panel's family: the open block's, else the one the next block starts with.
  routes.add(action_owner(ActionTag::SetTextFontFamily), ActionTag::SetTextFontFamily, [a](AppAction&& action) {
    const std::uint64_t* index = action.get<std::uint64_t>();
    TextToolState& s = state(*a);
    if (index == nullptr || *index >= s.installed_family_names.size()) return;
    if (s.session) {
      s.session->font_index = *index;
      s.session->block.family = s.installed_family_names[*index];
    } else {
      s.last_block.family = s.installed_family_names[*index];
    }
    request_app_redraw(*a);
  });
  // The text panel's rows over the open block (its style as the rows show it, the family
  // aside, which has its action): what differs from the block goes into it, within the rows'
  // ranges, and the preview is laid out again. Nothing without an open block.
  routes.add(action_owner(ActionTag::SetTextSessionValue), ActionTag::SetTextSessionValue, [a](AppAction&& action) {
    TextToolState& s = state(*a);
    const RecordPayload* record = action.get<RecordPayload>();
    const TextBoxStyle* style = record ? record->get<TextBoxStyle>() : nullptr;
    if (!s.session || !style) return;
    const TextBoxStyle before = box_style_of(*s.session);
    if (*style == before) return;
    apply_box_style(*s.session, before, *style);
    request_app_redraw(*a);
  });
  // Bold for the whole open block (the options bar's B sets it for the selected characters);
  // nothing without an open block.
  routes.add(action_owner(ActionTag::SetTextBold), ActionTag::SetTextBold, [a](AppAction&&) {
    TextToolState& s = state(*a);
    if (!s.session) return;
    s.session->block.bold = !s.session->block.bold;
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::VectorTextOutlines), ActionTag::VectorTextOutlines,
             [a](AppAction&&) { convert_text_to_paths(*a); });
  // Create Point Text and Create Area Text: the vector Type tool, whose click places a text
  // at the point or in a box from it.
  routes.add(action_owner(ActionTag::VectorType), ActionTag::VectorType, [a](AppAction&&) {
    state(*a).area_text = false;
    run_app_action(*a, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicType}));
  });
  routes.add(action_owner(ActionTag::VectorAreaText), ActionTag::VectorAreaText, [a](AppAction&& action) {
    const std::uint8_t* kind = action.get<std::uint8_t>();
    state(*a).area_text = kind != nullptr && *kind == 1;
    run_app_action(*a, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicType}));
  });
  routes.add(action_owner(ActionTag::VectorPathText), ActionTag::VectorPathText,
             [a](AppAction&&) { place_text_on_path(*a); });
  routes.add(action_owner(ActionTag::EditTextObject), ActionTag::EditTextObject, [a](AppAction&& action) {
    if (const RecordPayload* record = action.get<RecordPayload>())
      if (const TextObjectEdits* edits = record->get<TextObjectEdits>()) edit_text_objects(*a, *edits);
  });
  // The Kerning row (1 the font's metrics, 0 none): the selected text objects' pair spacing, one
  // undo step as any other typography edit.
  routes.add(action_owner(ActionTag::SetKerningMode), ActionTag::SetKerningMode, [a](AppAction&& action) {
    if (const std::uint8_t* mode = action.get<std::uint8_t>(); mode && *mode <= 1)
      edit_text_objects(*a, TextObjectEdits{text_edit::Kerning{*mode == 1}});
  });
  routes.add(action_owner(ActionTag::SetTextSelection), ActionTag::SetTextSelection, [a](AppAction&& action) {
    const RecordPayload* record = action.get<RecordPayload>();
    const TextFieldSelection* selection = record ? record->get<TextFieldSelection>() : nullptr;
    std::optional<TextFieldSelection>& stored = state(*a).field_selection;
    const std::optional<TextFieldSelection> now = selection ? std::optional(*selection) : std::nullopt;
    if (stored == now) return;
    stored = now;
    request_app_redraw(*a);
  });
  // The menu's command and the answer of the prompt shown when paint meets a text layer.
  routes.add(action_owner(ActionTag::RasterizeText), {ActionTag::RasterizeText, ActionTag::RasterizeTextLayer},
             [a](AppAction&&) { rasterize_text_layer(*a); });
}

// Names the families of the live document's text layers that are not installed, once per set
// of families in this run; nothing until the fonts are known. A notice already up (the
// import notice of a file opened before the fonts were known) is read first: this one waits.
void note_missing_fonts(App& app) {
  poll_font_loading(app);
  TextToolState& s = state(app);
  if (!app.live || app.notice || s.installed_family_names.empty()) return;
  std::vector<std::string_view> families;
  for (const Layer& layer : app.live->content.layers_state.layers)
    if (layer.text) families.push_back(layer.text->data.font_family);
  if (families.empty()) return;
  if (auto note = missing_fonts_note(families, s.installed_family_names, s.reported_missing_fonts))
    show_notice(app, std::move(note->title), std::move(note->body));
}

void refresh_text_preview(ToolsPart& app) {
  if (app.text_tool) refresh_preview(app, *app.text_tool);
}

void draw_text_tool_overlay(App& app, const UiRect& canvas) {
  note_missing_fonts(app);
  TextToolState& s = state(app);
  // A press waits for the fonts: frames keep coming to see them arrive.
  if (s.press_before_fonts) request_app_redraw(app);
  s.retired.reset();
  draw_text_edit_session(app, canvas);
  if (!s.session) return;
  if (!app.live) {
    s.session.reset();
    hide_preview(s);
    return;
  }
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  refresh_preview(app, s);
  if (s.texture && s.dirty && preview_over_canvas(app, s)) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
    const double w = double(s.preview_width), h = double(s.preview_height);
    std::array<ImVec2, 4> q;
    const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {w, 0}, {w, h}, {0, h}}};
    for (std::size_t i = 0; i < q.size(); ++i) {
      const auto p = mapping->to_window(corners[i][0], corners[i][1]);
      q[i] = ImVec2(float(p[0]), float(p[1]));
    }
    list->AddImageQuad(text_texture_id(*s.texture), q[0], q[1], q[2], q[3], {0, 0}, {1, 0}, {1, 1}, {0, 1});
    list->PopClipRect();
  }
  if (const auto block = open_block_frame(app, s, *mapping)) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
    draw_block_frame(list, *block, *mapping);
    list->PopClipRect();
  }
  draw_text_field(app, s, *mapping);
}

}  // namespace quoril
