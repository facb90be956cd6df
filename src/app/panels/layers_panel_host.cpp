#include "app/panels/layers_panel_host.h"
#include "app/layers_panel_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/app.h"
#include "common/release_off_thread.h"
#include "app/panels/artboards_host.h"
#include "app/dialogs/updates_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/effects/linked_layers_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/panels/layer_rulers_host.h"
#include "app/panels/vector_panel_commands.h"
#include "app/panels/vector_panels_host.h"
#include "app/live_document.h"
#include "app/documents/recovery.h"
#include "app/ui_access.h"
#include "app/dialogs/proofing_host.h"
#include "app/tools/object_thumbnails.h"
#include "app/tools/vector_mask_points.h"
#include "canvas/layer_pixels.h"
#include "color/adjustment_layer.h"
#include "color/adjustment_sanitize.h"
#include "document_commands/clone_commands.h"
#include "document_commands/layer_commands.h"
#include "document_commands/placed_images.h"
#include "records/doc_restore_records.h"
#include "document_commands/structure_commands.h"
#include "edit/selection_channels.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/key_chord.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/icons.h"
#include "ui/layers/layer_actions.h"
#include "ui/layers/fill_layer_editor.h"
#include "ui/layers/layers_panel.h"
#include "ui/layers/status_bar.h"
#include "ui/tools/tool_catalog.h"
#include "ui/tools/tool_strip_view.h"
#include "ui/vector/vector_panels.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

using T = ActionTag;

// The longest side of a thumbnail, in pixels: the Large row's 40 points at twice the scale.
constexpr std::uint32_t kThumbPixels = 80;
// Thumbnails made in one frame at most; the rest follow in the next frames.
constexpr int kThumbsPerFrame = 3;
// Cells one thumbnail samples in a frame: a 16384-pixel layer's 4,096 cells held a frame for
// a second, so its picture comes together over sixteen frames or more.
constexpr std::size_t kThumbCellsPerFrame = 256;
// They are taken a few at a time until the frame's sampling time is spent, so a slow read (a
// software renderer, a loaded machine) shortens the step instead of holding the frame; every
// frame still takes one batch, so the picture always comes together.
constexpr std::size_t kThumbCellsPerBatch = 32;
constexpr auto kThumbSamplingPerFrame = std::chrono::milliseconds(12);

std::uint64_t tiles_key(const TileGrid& tiles, std::uint64_t seed) {
  std::uint64_t h = seed ^ 0xcbf29ce484222325ull;
  for (const TileRef& t : tiles) {
    h ^= reinterpret_cast<std::uintptr_t>(t.get());
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

namespace {

// A new generation whenever the document or its counters moved; thumbnails of layers that
// are gone are dropped then.
void note_document(LayersPanelState& s, const LoadedDocument& doc) {
  const std::uint64_t changes = doc.undo_history ? doc.undo_history->change_counter : 0;
  const DocumentLayers& l = doc.layers_state;
  // The layer list's own number: a page or document at the same address and revision is another list.
  if (s.document == &doc && s.list == l.identity.value() && s.changes == changes && s.revision == l.revision &&
      s.stamp == l.change_stamp)
    return;
  // Another document starts with painting on pixels.
  if (s.document != nullptr && s.document != &doc) s.mask_editing = false;
  // Layer ids repeat from one document or page to the next: a picture kept under an id of
  // another list would stand beside this list's layer until its own is sampled, which waits
  // while the click that switched tabs is answered. An empty thumbnail shows meanwhile.
  if (s.document != &doc || s.list != l.identity.value()) {
    s.layers.clear();
    s.masks.clear();
  }
  s.document = &doc;
  s.changes = changes;
  s.revision = l.revision;
  s.stamp = l.change_stamp;
  s.list = l.identity.value();
  ++s.generation;
  std::vector<std::uint64_t> ids;
  for (const Layer& layer : l.layers) ids.push_back(layer.id);
  std::sort(ids.begin(), ids.end());
  for (auto* map : {&s.layers, &s.masks})
    std::erase_if(*map, [&](const auto& e) { return !std::binary_search(ids.begin(), ids.end(), e.first); });
}

// The thumbnail's pixel size for the canvas: the longer side kThumbPixels, but never more
// than one thumbnail pixel per 4 x 4 canvas block (the sampler takes one sample per block;
// a finer thumbnail would have pixels without a sample).
std::pair<std::uint32_t, std::uint32_t> thumb_size(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return {0, 0};
  const double scale = std::min(double(kThumbPixels) / std::max(w, h), 0.25);
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(v * scale))); };
  return {side(w), side(h)};
}

LayerThumb thumbnail_for(DocumentsPart& app, std::map<std::uint64_t, PanelThumb>& map, std::uint64_t layer_id, bool mask) {
  LayersPanelState& s = panel_state(app);
  GuiRenderer* renderer = ui_host_renderer(app);
  if (!app.live || !app.store || !renderer) return {};
  const LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, layer_id);
  if (!index) return {};
  const Layer& layer = doc.layers_state.layers[*index];
  if (mask && !layer.mask) return {};
  const TileGrid& tiles = mask ? layer.mask->tiles : layer.tiles;
  PanelThumb& t = map[layer_id];
  if (t.checked != s.generation || !t.texture) {
    const std::uint64_t key = tiles_key(tiles, doc.width * 31ull + doc.height);
    if (key == t.key && t.texture) {
      t.checked = s.generation;
    } else if (t.texture && doc.timeline.playing) {
      // Playback shows each frame's drawing on the layer for a frame: sampling it there held
      // the played frames up, and a large one never finished before the next frame replaced
      // it. The picture shown when play began stays until it stops, when this one is made.
    } else if (s.made_this_frame >= kThumbsPerFrame || ui_host_answering_input(app)) {
      s.more_wanted = true;  // made in a later frame; the old picture stays meanwhile
    } else {
      ++s.made_this_frame;
      if (!t.build || t.build_key != key) {
        const auto [w, h] = thumb_size(doc.width, doc.height);
        const CanvasSize size{doc.width, doc.height};
        t.build = std::make_unique<LayerThumbnailBuild>(
            size, TileCells(tiles).first(std::min<std::size_t>(tiles.size(), canvas_tile_count(size))), w, h);
        t.build_key = key;
      }
      std::expected<bool, GpuTileError> done = false;
      for (std::size_t taken = 0; taken < kThumbCellsPerFrame; taken += kThumbCellsPerBatch) {
        done = t.build->step(*app.store, kThumbCellsPerBatch);
        if (!done || *done || std::chrono::steady_clock::now() - s.frame_began >= kThumbSamplingPerFrame) break;
      }
      std::optional<Thumbnail> pixels;
      if (!done) t.build.reset();  // tried again at the next look, as a failed read always was
      else if (!*done) s.more_wanted = true;
      else {
        pixels = t.build->finish();
        t.build.reset();
      }
      if (pixels) {
        if (mask) {
          // An empty mask cell reveals: the mask shows over white.
          for (std::size_t i = 0; i + 3 < pixels->pixels.size(); i += 4) {
            std::uint8_t* p = &pixels->pixels[i];
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 255u * (255u - a) + 127u) / 255u);
            p[3] = 255;
          }
        }
        if (t.texture) t.texture.update(pixels->width, pixels->height, pixels->pixels);
        else t.texture = renderer->create_texture(pixels->width, pixels->height, pixels->pixels);
        t.key = key;
        t.checked = s.generation;
        ++s.thumbnails_made;
      }
    }
  }
  if (!t.texture) return {};
  return LayerThumb{t.texture.id(), t.texture.width(), t.texture.height()};
}

// The document state word of the context menu: open, animation frames, mode.
std::uint32_t document_state_word(const DocumentsPart& app) {
  if (!app.live) return 0;
  std::uint32_t word = 1;
  if (app.live->content.timeline.frame_count > 1) word |= 0x100u;
  return word;
}

bool highlight_hidden(const LayersPanelState& s, const LoadedDocument& doc) {
  const auto& h = s.hidden_highlight;
  const DocumentLayers& l = doc.layers_state;
  return h && h->document == &doc && h->active == l.active_layer && h->selected == l.selected_layers;
}

// ---- Routes -----------------------------------------------------------------------------

template <class P>
const P* record_of(const AppAction& a) {
  const auto* r = a.get<RecordPayload>();
  return r ? r->get<P>() : nullptr;
}

}  // namespace

bool active_layer_highlight_hidden(const DocumentsPart& app) {
  return app.live && app.layers_panel && highlight_hidden(*app.layers_panel, app.live->content);
}

void end_stale_vector_mask_edit(ToolsPart& app) { end_vector_mask_editing_if_stale(app); }

bool editing_vector_mask_points(const ToolsPart& app) { return vector_mask_points_active(app); }

void note_touch_pointer(AppCore& app, bool touch) {
  if (touch || app.layers_panel) panel_state(app).touch_pointer = touch;
}

void note_touch_points(AppCore& app, std::uint32_t fingers, bool cancelled) {
  LayersPanelState& s = panel_state(app);
  s.touch_fingers = fingers;
  s.touch_cancelled |= cancelled;
}

void register_layers_panel_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  auto add = [&](ActionTag tag, ActionRoute route) {
    if (!routes.has(tag)) routes.add(action_owner(tag), tag, std::move(route));
  };
  // An action with a 64-bit payload run as a layer command.
  auto on_u64 = [&](ActionTag tag, void (*body)(LayerCommandContext&, std::uint64_t)) {
    add(tag, [a, body](AppAction&& action) {
      if (const auto* v = action.get<std::uint64_t>())
        run_layer_command(*a, [&](LayerCommandContext& ctx) { body(ctx, *v); });
    });
  };
  auto prepare = [](LayerCommandContext& ctx) {
    if (ctx.hooks.prepare_layer_command) ctx.hooks.prepare_layer_command();
  };

  // Choosing layers shows the active-layer highlight again; another active layer ends vector
  // mask point editing.
  auto selecting = [a](void (*body)(DocumentLayers&, std::uint64_t), bool prepare_first) {
    return [a, body, prepare_first](AppAction&& action) {
      const auto* v = action.get<std::uint64_t>();
      if (!v) return;
      LayersPanelState& s = panel_state(*a);
      s.hidden_highlight.reset();
      if (a->live && *v != a->live->content.layers_state.active_layer) set_vector_mask_editing(*a, false);
      run_layer_command(*a, [&](LayerCommandContext& ctx) {
        if (prepare_first && ctx.hooks.prepare_layer_command) ctx.hooks.prepare_layer_command();
        body(ctx.doc, *v);
      });
      request_app_redraw(*a);
    };
  };
  add(T::SetActiveLayer, selecting(select_single_layer, true));
  add(T::AddLayerToSelection, selecting(toggle_layer_selection, false));
  add(T::SelectLayerRange, selecting(extend_layer_selection, false));
  add(T::HideActiveLayerHighlight, [a](AppAction&&) {
    if (!a->live) return;
    const DocumentLayers& l = a->live->content.layers_state;
    panel_state(*a).hidden_highlight =
        LayersPanelState::HiddenHighlight{&a->live->content, l.active_layer, l.selected_layers};
    request_app_redraw(*a);
  });
  add(T::ToggleVectorMaskEditing, [a](AppAction&&) { set_vector_mask_editing(*a, !vector_mask_points_active(*a)); });
  on_u64(T::ToggleLayerVisibility, [](LayerCommandContext& ctx, std::uint64_t i) { toggle_layer_visibility(ctx, i); });
  on_u64(T::ToggleClipping, [](LayerCommandContext& ctx, std::uint64_t i) { toggle_layer_clipping(ctx, i); });
  // Locks and the reference flag are not part of the history: they change in place.
  // Locking the layer whose vector mask is being edited lands the drag and ends the editing.
  add(T::ToggleLayerLock, [a](AppAction&& action) {
    const auto* v = action.get<std::uint64_t>();
    if (!v) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) {
      if (*v < ctx.doc.layers.size()) ctx.doc.layers[*v].locked = !ctx.doc.layers[*v].locked;
    });
    end_vector_mask_editing_if_stale(*a);
  });
  on_u64(T::ToggleLockTransparency, [](LayerCommandContext& ctx, std::uint64_t i) {
    if (i < ctx.doc.layers.size()) ctx.doc.layers[i].transparency_locked = !ctx.doc.layers[i].transparency_locked;
  });
  on_u64(T::ToggleReferenceLayer, [](LayerCommandContext& ctx, std::uint64_t i) {
    if (i < ctx.doc.layers.size()) set_reference_layer(ctx.doc, i, !ctx.doc.layers[i].reference);
  });
  // Naming a layer (by id) the reference, or taking the mark away: a change to the document that
  // is saved with it, so it counts as an unsaved change even though it has no undo step.
  add(T::SetReferenceLayer, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    if (v == nullptr) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) {
      const auto at = std::find_if(ctx.doc.layers.begin(), ctx.doc.layers.end(),
                                   [&](const Layer& layer) { return layer.id == v->a; });
      if (at == ctx.doc.layers.end()) return;
      if (set_reference_layer(ctx.doc, static_cast<std::uint64_t>(at - ctx.doc.layers.begin()), v->b != 0))
        mark_document_changed_outside_undo(ctx.history);
    });
  });
  on_u64(T::ToggleFolderVisibility, [](LayerCommandContext& ctx, std::uint64_t id) { toggle_folder_visibility(ctx, id); });
  // Collapsing is view state: no history, no revision.
  on_u64(T::ToggleFolderExpanded, [](LayerCommandContext& ctx, std::uint64_t id) {
    if (FolderNode* f = find_folder(ctx.doc, id)) f->collapsed = !f->collapsed;
  });
  on_u64(T::SelectFolder, [](LayerCommandContext& ctx, std::uint64_t id) {
    if (!find_folder(ctx.doc, id)) return;
    if (ctx.hooks.prepare_layer_command) ctx.hooks.prepare_layer_command();
    ctx.doc.selected_folder = SelectedFolder{id, ctx.doc.change_stamp};
  });
  on_u64(T::DeleteFolder, [](LayerCommandContext& ctx, std::uint64_t id) { delete_folder(ctx, id); });

  add(T::SetLayerColorLabel, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    if (!v) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) {
      if (v->a >= ctx.doc.layers.size()) return;
      ctx.doc.layers[v->a].color_label = v->b < 8 ? std::optional<std::uint8_t>(v->b) : std::nullopt;
    });
  });
  add(T::SetFolderColor, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    if (!v) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) {
      if (FolderNode* f = find_folder(ctx.doc, v->a)) f->color_label = v->b < 8 ? std::optional<std::uint8_t>(v->b) : std::nullopt;
    });
  });
  add(T::RenameLayer, [a](AppAction&& action) {
    if (const auto* r = record_of<RenameRequest>(action))
      run_layer_command(*a, [&](LayerCommandContext& ctx) { rename_layer(ctx, r->target, r->name); });
  });
  add(T::RenameFolder, [a](AppAction&& action) {
    if (const auto* r = record_of<RenameRequest>(action))
      run_layer_command(*a, [&](LayerCommandContext& ctx) { rename_folder(ctx, r->target, r->name); });
  });
  add(T::ReorderLayer, [a](AppAction&& action) {
    if (const auto* m = record_of<LayerRelativeMove>(action))
      run_layer_command(*a, [&](LayerCommandContext& ctx) { reorder_layer(ctx, m->dragged_id, m->target_id, m->above ? 1 : 0); });
  });
  add(T::MoveLayer, [a](AppAction&& action) {
    if (const auto* m = action.get<payload::U64x2>())
      run_layer_command(*a, [&](LayerCommandContext& ctx) {
        move_layer_to_folder(ctx, m->a, m->b != kNoFolderId, m->b == kNoFolderId ? 0 : m->b);
      });
  });
  add(T::MoveFolder, [a](AppAction&& action) {
    if (const auto* m = record_of<FolderMoveRequest>(action))
      run_layer_command(*a, [&](LayerCommandContext& ctx) {
        move_folder(ctx, m->folder_id, m->parent.has_value(), m->parent.value_or(0), m->anchor_layer, m->above ? 1 : 0);
      });
  });
  // A layer dropped on another: into the target's folder, else both into a new folder.
  add(T::DropLayerOnLayer, [a, prepare](AppAction&& action) {
    const auto* m = action.get<payload::U64x2>();
    if (!m) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) {
      const auto target = layer_index_of(ctx.doc, m->b);
      if (!target || !layer_index_of(ctx.doc, m->a)) return;
      if (const auto folder = ctx.doc.layers[*target].folder) {
        move_layer_to_folder(ctx, m->a, true, *folder);
        return;
      }
      prepare(ctx);
      reorder_layer(ctx, m->a, m->b, 1);
      const auto dragged = layer_index_of(ctx.doc, m->a);
      const auto below = layer_index_of(ctx.doc, m->b);
      if (!dragged || !below) return;
      select_single_layer(ctx.doc, *below);
      toggle_layer_selection(ctx.doc, *dragged);
      group_selected_layers(ctx);
    });
  });
  add(T::GroupSelectedLayers, [a](AppAction&&) { run_layer_command(*a, group_selected_layers); });
  add(T::UngroupActive, [a](AppAction&&) { run_layer_command(*a, dissolve_active_folder); });
  add(T::SetFolderBlendMode, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    const auto mode = v ? blend_mode_from_byte(v->b) : std::nullopt;
    if (mode) run_layer_command(*a, [&](LayerCommandContext& ctx) { set_folder_blend_mode(ctx, v->a, *mode); });
  });
  add(T::SetFolderOpacity, [a](AppAction&& action) {
    if (const auto* o = record_of<FolderOpacity>(action))
      run_layer_command(*a, [&](LayerCommandContext& ctx) { set_folder_opacity(ctx, o->folder_id, o->opacity); });
  });
  // The opacity slider's values while it is dragged join one undo step until the drag ends.
  for (const ActionTag tag : {T::SetLayerOpacity, T::SetLayerOpacityLive})
    add(tag, [a](AppAction&& action) {
      if (const auto* v = action.get<float>()) run_layer_command(*a, [&](LayerCommandContext& ctx) { set_layer_opacity(ctx, *v); });
    });
  // A mask switched to a given state: the menus' toggle, run only when the state differs.
  add(T::EnableLayerMask, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (!on || !a->live) return;
    const DocumentLayers& doc = a->live->content.layers_state;
    if (doc.active_layer >= doc.layers.size()) return;
    const Layer& layer = doc.layers[doc.active_layer];
    if (layer.mask && layer.mask->enabled != (*on != 0)) run_app_action(*a, make_action<T::ToggleLayerMaskEnabled>());
  });
  add(T::EnableFolderMask, [a](AppAction&& action) {
    const auto* v = action.get<payload::U64U8>();
    if (!v || !a->live) return;
    const auto& masks = a->live->content.layers_state.folder_masks;
    const auto mask = masks.find(v->a);
    if (mask != masks.end() && mask->second.enabled != (v->b != 0))
      run_app_action(*a, make_action<T::ToggleFolderMaskEnabled>(v->a));
  });
  // A layer (by id) taken out of its folder to the top level, as a drag out of the folder does.
  add(T::RemoveFromFolder, [a](AppAction&& action) {
    if (const auto* id = action.get<std::uint64_t>())
      run_app_action(*a, make_action<T::MoveLayer>(payload::U64x2{*id, kNoFolderId}));
  });
  add(T::EditVectorMaskPoints, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) set_vector_mask_editing(*a, *on != 0);
  });
  add(T::ClearPageColor, [a](AppAction&&) {
    if (set_document_page_color(*a, std::nullopt, false)) request_app_redraw(*a);
  });
  // A saved selection channel's new name (blank names are refused, as for layers).
  add(T::RenameSelectionChannel, [a](AppAction&& action) {
    const auto* r = record_of<RenameRequest>(action);
    if (!r || !a->live || !a->live->content.undo_history) return;
    rename_selection_channel(a->live->content.layers_state, *a->live->content.undo_history, r->target, r->name);
    request_app_redraw(*a);
  });
  // Snapping a dragged line point onto control points: the tool options' switch, saved.
  add(T::SetSnapToControlPoints, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) run_app_action(*a, make_action<T::SetSnapToControlPointsSave>(*on));
  });
  add(T::SetLayerBlendMode, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v) return;
    const auto mode = blend_mode_from_byte(*v);
    if (!mode || *mode == BlendMode::PassThrough) return;
    run_layer_command(*a, [&](LayerCommandContext& ctx) { set_layer_blend_mode(ctx, *mode); });
  });
  // The end of an opacity drag: the next edit starts a new undo step.
  add(T::FinishLayerPropertyEdit, [a](AppAction&&) {
    if (a->live && a->live->content.undo_history) close_merge_windows(*a->live->content.undo_history);
  });
  add(T::SetCloneOffset, [a](AppAction&& action) {
    if (const auto* v = action.get<std::uint64_t>())
      run_layer_command(*a, [&](LayerCommandContext& ctx) { set_clone_offset(ctx, *v); });
  });
  add(T::BreakCloneLink, [a](AppAction&&) {
    run_layer_command(*a, [](LayerCommandContext& ctx) {
      if (ctx.doc.active_layer < ctx.doc.layers.size()) break_clone_link(ctx, ctx.doc.layers[ctx.doc.active_layer].id);
    });
  });
  add(T::SetMaskEditing, [a](AppAction&& action) {
    if (const auto* v = action.get<std::uint8_t>()) set_layer_mask_editing(*a, *v != 0);
  });
  // Both are preferences: stored and saved at once, a failed save as a notice.
  add(T::SetLayersDensity, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v || *v > 2) return;
    a->settings.layers_density = static_cast<LayersDensity>(*v);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  // The row size is the density's own byte, kept without a notice when the save fails.
  add(T::SetLayersRowSize, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v || *v > 2) return;
    a->settings.layers_density = static_cast<LayersDensity>(*v);
    (void)a->asks.capture_settings_from_app(*a);
    request_app_redraw(*a);
  });
  add(T::SetStatusReadout, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v || *v > 2) return;
    a->settings.status_readout = static_cast<StatusReadout>(*v);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
}

// ---- Bodies -------------------------------------------------------------------------------

// The summary's rows by graphic layer, worked out once per summary: a layer's rows follow its
// layer row up to the next one. The rows a layer shows depend only on its groups that hold
// something being expanded, so they are worked out again only when one of those flags
// changes: a frame reads a flag a group, not a row an object.
struct LayerRowsIndex {
  struct Layer {
    std::uint64_t id = 0;
    std::size_t first = 0, end = 0;  // its rows in the tree
    std::size_t top_level = 0;       // its objects and groups at the top level
    std::vector<std::uint64_t> parents;  // its groups with contents
    // The rows shown under the flags `expanded` (of `parents`); with no parents, first..end.
    std::optional<std::vector<bool>> expanded;
    std::vector<std::size_t> shown;
    bool read_this_frame = false;  // the flags were read in this frame
  };
  std::shared_ptr<const ObjectPropertiesSummary> summary;
  std::vector<Layer> layers;

  explicit LayerRowsIndex(std::shared_ptr<const ObjectPropertiesSummary> s) : summary(std::move(s)) {
    const std::vector<ObjectTreeRow>& tree = summary->tree;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const ObjectTreeRow& r = tree[i];
      if (r.layer) {
        if (!layers.empty()) layers.back().end = i;
        Layer& l = layers.emplace_back();
        l.id = r.id;
        l.first = i + 1;
        l.end = tree.size();
        continue;
      }
      if (layers.empty()) continue;
      layers.back().top_level += r.depth == 1;
      if (r.has_children) layers.back().parents.push_back(r.id);
    }
  }
  Layer* find(std::uint64_t id) {
    for (Layer& l : layers)
      if (l.id == id) return &l;
    return nullptr;
  }
  // The shown rows' count, and their places in the tree, in the current window.
  std::size_t shown_count(Layer& l) {
    if (l.parents.empty()) return l.end - l.first;
    if (std::exchange(l.read_this_frame, true)) return l.shown.size();
    std::vector<bool> flags(l.parents.size());
    for (std::size_t k = 0; k < l.parents.size(); ++k) flags[k] = object_row_expanded(l.parents[k]);
    if (!l.expanded || *l.expanded != flags) {
      l.shown = layer_object_rows_shown(summary->tree, l.id);
      l.expanded = std::move(flags);
    }
    return l.shown.size();
  }
  std::size_t shown_at(const Layer& l, std::size_t row) const { return l.parents.empty() ? l.first + row : l.shown[row]; }
};

// The graphic layers' object rows for the layers panel, from the vector panels' object trees.
LayerObjectRows layer_object_rows(App& app) {
  std::shared_ptr<const ObjectPropertiesSummary> summary = document_object_summary(app);
  // Every row follows the row of its layer: a tree with rows has a graphic layer.
  if (summary->tree.empty()) return {};
  std::shared_ptr<LayerRowsIndex>& index = vector_panels_state(app).layer_rows;
  if (!index || index->summary != summary) {
    // The index may hold the last reference to a summary of a million rows: freed off this thread.
    if (index && index->summary->tree.size() > 20'000) release_off_thread(std::move(index));
    index = std::make_shared<LayerRowsIndex>(summary);
  }
  for (LayerRowsIndex::Layer& l : index->layers) l.read_this_frame = false;
  LayerObjectRows out;
  out.object_count = [index](std::uint64_t layer_id) -> std::size_t {
    const LayerRowsIndex::Layer* l = index->find(layer_id);
    return l ? l->top_level : 0;
  };
  out.shown_rows = [index](std::uint64_t layer_id) -> std::size_t {
    LayerRowsIndex::Layer* l = index->find(layer_id);
    return l ? index->shown_count(*l) : 0;
  };
  // The pictures come from the frame's thumbnail cache, which fills in after the summary was
  // built, so each row takes its own as it is drawn.
  App* pictures = &app;
  UiContext* ui = ui_host_context(app);
  out.draw = [index, pictures, ui](std::uint64_t layer_id, std::size_t row, float indent, std::vector<AppAction>& actions) {
    LayerRowsIndex::Layer* l = index->find(layer_id);
    if (!l || row >= index->shown_count(*l)) return;
    ObjectTreeRow shown = index->summary->tree[index->shown_at(*l, row)];
    shown.thumbnail = object_thumbnail_texture(*pictures, shown.id);
    object_tree_row(shown, indent, ui, actions);
  };
  return out;
}

void layers_panel_body(App& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  LayersPanelInput in;
  if (app.live) {
    LayersPanelState& s = panel_state(app);
    note_document(s, app.live->content);
    s.made_this_frame = 0;
    s.frame_began = std::chrono::steady_clock::now();
    s.more_wanted = false;
    in.layers = &app.live->content.layers_state;
    in.thumbnail = [&app, &s](std::uint64_t id) { return thumbnail_for(app, s.layers, id, false); };
    in.mask_thumbnail = [&app, &s](std::uint64_t id) { return thumbnail_for(app, s.masks, id, true); };
  }
  in.row_size = static_cast<std::uint8_t>(app.settings.layers_density);
  in.state_word = document_state_word(app);
  in.mask_editing = app.layers_panel && app.layers_panel->mask_editing;
  in.vector_mask_editing = editing_vector_mask_points(app);
  in.active_hidden = active_layer_highlight_hidden(app);
  if (app.layers_panel) {
    LayersPanelState& s = *app.layers_panel;
    in.touch_contact = s.touch_pointer || s.touch_fingers > 0;
    in.touch_fingers = s.touch_fingers;
    in.touch_cancelled = std::exchange(s.touch_cancelled, false);
  }
  in.drawing_aids = drawing_aids_of(app);
  in.rulers = layer_rulers_of(app);
  if (app.live) {
    const DocumentLayers& l = app.live->content.layers_state;
    if (l.active_layer < l.layers.size() && l.layers[l.active_layer].placed_image)
      in.placed_source_name = smart_object_source_name(l.layers[l.active_layer].placed_image->data.text_2);
    if (l.active_layer < l.layers.size() && l.layers[l.active_layer].adjustment)
      in.adjustment_name = adjustment_display_name(l.layers[l.active_layer].adjustment->kind);
  }
  if (app.live) in.objects = layer_object_rows(app);
  in.delete_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::delete_layer));
  in.duplicate_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::duplicate_layer));
  in.group_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::group_graphic));
  layers_panel(*ui, in, actions);
  if (app.layers_panel && app.layers_panel->more_wanted) ui->repaint().request_now();
}

void layers_panel_windows(DocumentsPart& app, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui || !app.live) return;
  fill_layer_window(*ui, app.live->content.layers_state, actions);
}

void status_bar_body(App& app, const UiRect& strip, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  StatusBarInput in;
  const ToolId tool = canvas_tool(app).value_or(tool::kBrush);
  // The glyph and the name; a tool without a glyph of its own shows its painted icon.
  if (tool_has_painted_icon(tool)) {
    in.tool_text = tool_label(tool);
    in.tool_icon = [tool, ui](float x, float y, float side) { paint_tool_square_icon(tool, x, y, side, false, *ui); };
  } else {
    in.tool_text = tool_button_caption(tool);
  }
  in.readout = static_cast<std::uint8_t>(app.settings.status_readout);
  if (app.live) {
    const LoadedDocument& doc = app.live->content;
    in.document_open = true;
    in.canvas_width = doc.width;
    in.canvas_height = doc.height;
    in.layer_count = doc.layers_state.layers.size();
    if (doc.layers_state.active_layer < doc.layers_state.layers.size())
      in.active_layer_name = doc.layers_state.layers[doc.layers_state.active_layer].name;
    // The zoom as screen pixels per canvas pixel.
    if (const auto zoom = app_view_zoom_factor(app)) in.zoom = *zoom;
    in.rotation = app.live->view.turn.view_rotation;
    if (document_artboard_count(app) > 0) in.artboard_navigator = [&app, &actions] { artboards_picker_body(app, actions); };
  }
  in.saving = app.running_save != nullptr;
  in.export_state = app.running_export != nullptr ? 1 : 0;
  auto line = canvas_preparation_line(app);
  if (!line) line = colour_solve_line(app);
  if (line) in.progress = StatusBarInput::Progress{line->text, line->done, line->cancel};
  in.soft_proof = soft_proof_on(app);
  in.update_state = update_status_code(app);
  if (app.recovery && app.recovery->backup.failure)
    in.backup_failure = backup_failure_notice_text(*app.recovery->backup.failure);
  if (const auto status = ui_host_status(app)) {
    in.message_title = status->title;
    if (!status->detail.empty()) in.message_detail = status->detail;
    in.message_level = status->level > 0 ? 1 : 0;
  }
  const float centre = ui_host_canvas_centre_x(app);
  in.centre_x = centre > 0 ? centre : (strip.min.x + strip.max.x) / 2.0f;
  in.fit_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::fit_view));
  in.actual_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::actual_pixels));
  status_bar(*ui, in, actions);
}

}  // namespace quoril
