// The Type tool's press and the edit of one vector text object on the canvas.
#include "app/tools/text_objects_host.h"
#include "ui/gui/panel_rows.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/selection/selection_host_state.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "text/text_block.h"
#include "text/text_layout.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/text_on_path.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_rect.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

struct TextEditSession {
  std::uint64_t layer_id = 0, object_id = 0;
  VectorNodeList snapshot;  // the layer's list before the edit (before a new text was placed)
  // A graphic layer made for a new text: its undo entry is the newest while `history_size`
  // entries are listed; the commit folds it into the text's step, a cancel takes it back.
  bool created_layer = false;
  std::size_t history_size = 0;
  std::size_t previous_active = 0;
  ObjectSelection previous_selection;
  std::size_t anchor = 0, caret = 0;  // bytes into the text
  // Where the caret stands on the canvas (the top of its line), kept as the caret, the text
  // or its layout changes so that the panels read it without laying the text out.
  VectorPoint edit_point{};
  bool select_all = false;  // a new text starts with all of it selected, so typing replaces it
  bool placed = false;  // the field has put its cursor where the session starts
  bool field_active = false;  // the field held the keyboard last frame
  std::uint64_t serial = 0;  // each edit gets a field of its own
  std::string field;  // the field's copy of the text
  std::optional<std::size_t> move_caret;  // a click in the text: where the field's cursor goes
  std::optional<std::array<float, 4>> drawn;  // the canvas area last drawn with the edit
  // The caret places of the text as last laid out, kept until the text or the font list
  // changes: the caret and the selection are drawn every frame, the layout runs per edit.
  std::optional<LiveText> mapped_text;
  std::size_t mapped_families = 0;
  std::optional<TextCaretMap> caret_map;
  // The last layout of the typed text, so that a keystroke lays out only what it changed.
  VectorTextReuse reuse;
  // A new text's press, held until its release: dragged far enough, the text becomes area
  // text in the box the press and the pointer span.
  bool pressed = false;
  VectorPoint press{};
  std::optional<VectorPoint> dragged;
};

namespace {

constexpr float kTextRedrawMargin = 18.0f;  // past the outlines: the largest antialiasing and caret
// The visible editor box of text on a path, in points: the box, and its field.
constexpr float kTextBoxWidth = 300.0f, kTextBoxHeight = 150.0f, kTextBoxFieldWidth = 280.0f;
std::uint64_t g_text_edit_serial = 0;

std::optional<std::size_t> session_layer(const DocumentsPart& app, const TextEditSession& s) {
  if (!app.live) return std::nullopt;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].id == s.layer_id && doc.layers[i].graphic) return i;
  return std::nullopt;
}

// The edited object with its transform to the canvas.
std::optional<WorldLeaf> session_leaf(const VectorNodeList& nodes, std::uint64_t id) {
  std::optional<WorldLeaf> found;
  visit_leaves_with_transform(nodes, [&](const VectorObject& o, const VectorTransform& world) {
    if (o.id == id) found = WorldLeaf{&o, world};
  });
  return found;
}

const TextCaretMap* session_caret_map(App& app, TextEditSession& s, const LiveText& text);
void keep_edit_point(App& app, TextEditSession& s);

// The canvas area an object's outlines (with their handles, which hold each curve) cover
// under `world`, grown by `margin`.
std::optional<std::array<float, 4>> outline_area(const VectorObject& object, const VectorTransform& world, float margin) {
  std::optional<std::array<float, 4>> box;
  auto add = [&](VectorPoint p) {
    const VectorPoint q = apply_transform(world, p);
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return;
    if (!box) box = std::array<float, 4>{q[0], q[1], q[0], q[1]};
    *box = {std::min((*box)[0], q[0]), std::min((*box)[1], q[1]), std::max((*box)[2], q[0]), std::max((*box)[3], q[1])};
  };
  for (const SubPath& sp : object.subpaths)
    for (const Anchor& a : sp.anchors) {
      add(a.pos);
      add(a.in_handle);
      add(a.out_handle);
    }
  if (box) *box = {(*box)[0] - margin, (*box)[1] - margin, (*box)[2] + margin, (*box)[3] + margin};
  return box;
}

// Where the edited object draws, its strokes and antialiasing included.
std::optional<std::array<float, 4>> object_area(const VectorNodeList& nodes, std::uint64_t id) {
  const auto leaf = session_leaf(nodes, id);
  if (!leaf) return std::nullopt;
  float stroke = 0.0f;
  for (const AppearanceItem& row : leaf->object->appearance.rows)
    if (row.kind == AppearanceRowKind::Stroke && row.visible && std::isfinite(row.width))
      stroke = std::max(stroke, row.width * std::max(1.0f, row.miter_limit));
  return outline_area(*leaf->object, leaf->world, stroke + kTextRedrawMargin);
}

std::optional<std::array<float, 4>> joined(std::optional<std::array<float, 4>> a, std::optional<std::array<float, 4>> b) {
  if (!a) return b;
  if (!b) return a;
  return std::array<float, 4>{std::min((*a)[0], (*b)[0]), std::min((*a)[1], (*b)[1]), std::max((*a)[2], (*b)[2]),
                              std::max((*a)[3], (*b)[3])};
}

// Gives the layer a new list without an undo entry and draws again where the edited object
// was and is (the whole canvas when neither is known).
void install_without_undo(DocumentsPart& app, TextEditSession& s, std::size_t index, VectorNodeList nodes) {
  LoadedDocument& doc = app.live->content;
  Layer& layer = doc.layers_state.layers[index];
  const auto before = object_area(layer.graphic->nodes, s.object_id), after = object_area(nodes, s.object_id);
  auto content = std::make_shared<GraphicContent>(*layer.graphic);
  content->nodes = std::move(nodes);
  layer.graphic = std::move(content);
  ++doc.layers_state.revision;
  const auto region = joined(joined(before, after), s.drawn);
  s.drawn = after;
  render_vector_layer_tiles(layer, app.store, doc.width, doc.height, region, doc.layers_state.symbols,
                            doc.layers_state.color_mixing);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

void select_text_object(DocumentsPart& app, std::uint64_t id) {
  ObjectSelection selection;
  selection.ids = {id};
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

// Removes the layer made for a new text by stepping its undo entry back, leaving no redo.
bool take_back_created_layer(DocumentsPart& app, const TextEditSession& s) {
  UndoHistory& history = *app.live->content.undo_history;
  if (!s.created_layer || history.undo.size() != s.history_size || !history.redo.empty()) return false;
  run_app_action(app, make_action<ActionTag::Undo>());
  clear_redo_entries(history);
  return true;
}

void open_session(App& app, TextEditSession s) {
  s.serial = ++g_text_edit_serial;
  select_text_object(app, s.object_id);
  if (const auto index = session_layer(app, s)) {
    if (const VectorObject* o = find_object_by_id(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
        o && o->live && std::holds_alternative<LiveText>(*o->live))
      s.field = std::get<LiveText>(*o->live).text;
  }
  s.anchor = s.select_all ? 0 : s.field.size();
  s.caret = s.field.size();
  app.text_edit = std::make_shared<TextEditSession>(std::move(s));
  keep_edit_point(app, *app.text_edit);
  request_app_redraw(app);
}

// The first baseline's distance below the top of a text in its face and size: 0 when it
// cannot be laid out.
float first_baseline(FontRegistry& registry, const LiveText& text) {
  const SharedFontFace face = text_object_face(registry, text);
  if (!face) return 0.0f;
  const auto layout = layout_text_run("x", face, text.size, {});
  return layout && std::isfinite(layout->ascent) ? layout->ascent : 0.0f;
}

// The topmost text object under a canvas point, in the visible graphic layers from the top.
std::optional<std::uint64_t> text_object_at(const CanvasPart& app, VectorPoint at) {
  const DocumentLayers& doc = app.live->content.layers_state;
  const float tolerance = 2.0f / std::max(app_view_zoom_factor(app).value_or(1.0f), 0.01f);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!doc.layers[i].graphic || !layer_is_effectively_visible(doc, i)) continue;
    ObjectHitCache cache;
    if (auto hit = topmost_object_at(cache, doc.layers[i].graphic->nodes, kIdentityTransform, at, tolerance, HitFilter::TextOnly))
      return hit->object.id;
    // Between the letters and inside their counters a press still means the text: the box
    // its outlines span counts.
    std::optional<std::uint64_t> boxed;
    visit_leaves_with_transform(doc.layers[i].graphic->nodes, [&](const VectorObject& o, const VectorTransform& world) {
      if (o.locked || !o.live || !std::holds_alternative<LiveText>(*o.live)) return;
      const auto box = outline_area(o, world, tolerance);
      if (box && at[0] >= (*box)[0] && at[0] <= (*box)[2] && at[1] >= (*box)[1] && at[1] <= (*box)[3]) boxed = o.id;
    });
    if (boxed) return boxed;
  }
  return std::nullopt;
}

}  // namespace

void begin_text_edit(App& app, std::uint64_t id) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!doc.layers[i].graphic || !match_object_ids(doc.layers[i].graphic->nodes, id)) continue;
    TextEditSession s;
    s.layer_id = doc.layers[i].id;
    s.object_id = id;
    s.snapshot = doc.layers[i].graphic->nodes;
    s.previous_active = doc.active_layer;
    s.previous_selection = object_selection(app);
    open_session(app, std::move(s));
    return;
  }
}

void begin_text_edit_at(App& app, std::uint64_t id, std::size_t caret) {
  if (!app.live || app.text_edit) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  const bool editable = std::ranges::any_of(doc.layers, [id](const Layer& layer) {
    const VectorObject* o = layer.graphic && !layer.locked ? find_object_by_id(layer.graphic->nodes, id) : nullptr;
    return o && !o->locked && o->live && std::holds_alternative<LiveText>(*o->live);
  });
  if (!editable) return;
  begin_text_edit(app, id);
  if (!app.text_edit || app.text_edit->object_id != id) return;
  TextEditSession& s = *app.text_edit;
  std::size_t at = std::min(caret, s.field.size());
  while (at > 0 && at < s.field.size() && (static_cast<unsigned char>(s.field[at]) & 0xC0) == 0x80) --at;
  s.anchor = s.caret = at;
  s.move_caret = at;
  keep_edit_point(app, s);
}

void place_new_text(App& app, VectorPoint at) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  LoadedDocument& doc = app.live->content;
  if (doc.layers_state.active_layer >= doc.layers_state.layers.size() ||
      doc.layers_state.layers[doc.layers_state.active_layer].locked ||
      !layer_is_effectively_visible(doc.layers_state, doc.layers_state.active_layer))
    return;
  // 0 and the largest value mean that no id is left.
  const std::optional<std::uint64_t> id =
      doc.next_object_id == 0 || doc.next_object_id == std::numeric_limits<std::uint64_t>::max()
          ? std::nullopt
          : std::optional<std::uint64_t>(doc.next_object_id);
  if (!id) return show_notice(app, std::string(tr("text.create.cannot_create")), std::string(tr("text.create.no_ids")));
  FontRegistry& registry = text_font_registry(app);
  LiveText text;
  text.text = "Text";
  text.family = new_text_family(registry, app.settings.vector_text_family);
  text.size = 24.0f;
  if (const SharedFontFace face = text_object_face(registry, text); face && face->units_per_em > 0) {
    const float line = 24.0f * float(int(face->ascender) - int(face->descender)) / float(face->units_per_em);
    if (line > 0.0f) text.size = line;
  }
  // Area text fills a box whose top-left corner is the click; point text has its baseline
  // through it.
  const bool area = type_tool_area_text(app);
  if (area) {
    text.layout = TextLayoutKind::Area;
    text.width = 320.0f;
    text.height = 160.0f;
  }
  VectorObject object;
  object.id = *id;
  object.name = "Text";
  object.subpaths = layout_vector_text(registry, text);
  if (object.subpaths.empty()) return show_notice(app, std::string(tr("text.create.cannot_create")), std::string(tr("text.create.no_font")));
  object.appearance = new_text_appearance(app_paint_defaults(app));
  object.transform = {1, 0, 0, 1, at[0], area ? at[1] : at[1] - first_baseline(registry, text)};
  object.live = std::move(text);
  // Inside isolation the text joins the isolated group, which lives on the active layer.
  const std::vector<std::uint64_t> isolation = isolation_path(app);
  if (!doc.layers_state.layers[doc.layers_state.active_layer].graphic && !isolation.empty())
    return show_notice(app, std::string(tr("text.create.cannot_create")), std::string(tr("text.create.exit_isolation")));
  TextEditSession s;
  s.object_id = *id;
  s.previous_active = doc.layers_state.active_layer;
  s.previous_selection = object_selection(app);
  s.select_all = true;
  VectorNodeList after;
  if (!isolation.empty()) {
    after = doc.layers_state.layers[doc.layers_state.active_layer].graphic->nodes;
    const auto scope = resolve_isolation_path(after, isolation);
    if (!scope) return;
    if (!invert_affine_2d(scope->world))
      return show_notice(app, std::string(tr("text.create.cannot_create")), std::string(tr("text.create.singular_group")));
    if (!append_to_isolated_group(after, isolation, make_vector_node(std::move(object)))) return;
  }
  // A layer without vector objects gets a graphic layer above it for the text.
  if (!doc.layers_state.layers[doc.layers_state.active_layer].graphic) {
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    s.created_layer = true;
    s.history_size = doc.undo_history->undo.size();
  }
  const DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].graphic) return;
  s.layer_id = layers.layers[layers.active_layer].id;
  s.snapshot = layers.layers[layers.active_layer].graphic->nodes;
  if (isolation.empty()) {
    after = s.snapshot;
    after.push_back(make_vector_node(std::move(object)));
  }
  doc.next_object_id = *id + 1;
  s.pressed = true;
  s.press = at;
  install_without_undo(app, s, layers.active_layer, std::move(after));
  open_session(app, std::move(s));
}

namespace {

bool same_list(const VectorNodeList& a, const VectorNodeList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A move or the release after placing a new text: past 3 screen pixels from the press the
// text becomes area text in the box the press and the pointer span, its corner nearest the
// origin at the box's top-left; the release ends the drag.
void drag_new_text_box(App& app, const CanvasPointerEvent& e) {
  TextEditSession& s = *app.text_edit;
  if (e.phase == kPointerUp) s.pressed = false;
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return;
  const LoadedDocument& doc = app.live->content;
  const VectorPoint at{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  const float reach = 3.0f / std::max(app_view_zoom_factor(app).value_or(1.0f), 0.01f);
  if (!s.dragged && std::hypot(at[0] - s.press[0], at[1] - s.press[1]) <= reach) return;
  s.dragged = at;
  request_app_redraw(app);
  const auto index = session_layer(app, s);
  if (!index) return;
  VectorNodeList nodes = doc.layers_state.layers[*index].graphic->nodes;
  const auto leaf = session_leaf(nodes, s.object_id);
  if (!leaf || !leaf->object->live || !std::holds_alternative<LiveText>(*leaf->object->live)) return;
  // The box in the space of the group holding the text: the new text's own transform is a
  // plain translation within it.
  const auto inverse = invert_affine_2d(leaf->world);
  if (!inverse) return;
  const VectorTransform own = leaf->object->transform;
  auto in_group = [&](VectorPoint p) {
    const VectorPoint q = apply_transform(*inverse, p);
    return VectorPoint{q[0] + own[4], q[1] + own[5]};
  };
  const VectorPoint a = in_group(s.press), b = in_group(at);
  LiveText text = std::get<LiveText>(*leaf->object->live);
  text.layout = TextLayoutKind::Area;
  text.width = std::max(std::abs(b[0] - a[0]), 1.0f);
  text.height = std::max(std::abs(b[1] - a[1]), 1.0f);
  text.baseline.clear();
  sanitize_vector_text(text);
  std::vector<SubPath> outlines = layout_vector_text(text_font_registry(app), text, &s.reuse);
  (void)edit_node_by_id(nodes, s.object_id, [&](VectorNode& node) {
    if (auto* o = std::get_if<VectorObject>(&node.payload)) {
      o->transform = {1, 0, 0, 1, std::min(a[0], b[0]), std::min(a[1], b[1])};
      o->subpaths = std::move(outlines);
      o->live = std::move(text);
    }
  });
  install_without_undo(app, s, *index, std::move(nodes));
}


// A press of the Type tool with the fonts known: in the edited text it moves the caret, on
// another text it edits that one, elsewhere it places a new text.
void type_tool_press(App& app, VectorPoint at) {
  if (!app.live || !app.live->content.undo_history) return;
  const LoadedDocument& doc = app.live->content;
  const auto hit = text_object_at(app, at);
  if (hit && app.text_edit && app.text_edit->object_id == *hit) {
    // A press in the edited text puts the caret at the character boundary nearest to it.
    TextEditSession& s = *app.text_edit;
    if (const auto index = session_layer(app, s))
      if (const auto leaf = session_leaf(doc.layers_state.layers[*index].graphic->nodes, s.object_id);
          leaf && leaf->object->live && std::holds_alternative<LiveText>(*leaf->object->live))
        if (const auto inverse = invert_affine_2d(leaf->world))
          s.move_caret = text_byte_at(text_font_registry(app), std::get<LiveText>(*leaf->object->live),
                                      apply_transform(*inverse, at));
    request_app_redraw(app);
    return;
  }
  if (hit) begin_text_edit(app, *hit);
  else place_new_text(app, at);
  request_app_redraw(app);
}

}  // namespace

bool type_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (tool != tool::kGraphicType) return false;
  if (e.phase != kPointerDown && !e.hover && app.live && app.text_edit && app.text_edit->pressed) {
    drag_new_text_box(app, e);
    return true;
  }
  if (e.phase != kPointerDown || !app.live || !app.live->content.undo_history) return true;
  // A press away from the edited text ends its edit first; a press inside it stays in it.
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return true;
  const LoadedDocument& doc = app.live->content;
  const VectorPoint at{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  // Text is laid out in the installed fonts: a press before their scan arrived lands once it has.
  poll_font_loading(app);
  if (!text_fonts_known(app)) {
    keep_until_fonts(app, tool, [at](App& a) { type_tool_press(a, at); });
    return true;
  }
  type_tool_press(app, at);
  return true;
}

bool text_edit_session_open(const ToolsPart& app) { return app.text_edit != nullptr; }

bool commit_text_edit(ToolsPart& app) {
  if (!app.text_edit) return false;
  const std::shared_ptr<TextEditSession> s = std::exchange(app.text_edit, nullptr);
  const auto index = session_layer(app, *s);
  if (!index || !app.live->content.undo_history) return true;
  LoadedDocument& doc = app.live->content;
  const Layer& layer = doc.layers_state.layers[*index];
  VectorNodeList current = layer.graphic->nodes;
  if (same_list(current, s->snapshot)) return true;
  if (s->created_layer && take_back_created_layer(app, *s)) {
    // The new layer and its text come back as one step.
    UndoHistory& history = *doc.undo_history;
    begin_undo_group(history);
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    const DocumentLayers& layers = doc.layers_state;
    if (layers.active_layer < layers.layers.size() && layers.layers[layers.active_layer].graphic)
      (void)commit_edited_objects(app, {SceneChange{layers.layers[layers.active_layer].graphic->nodes,
                                                    layers.layers[layers.active_layer].id, std::move(current)}});
    end_undo_group(history);
    select_text_object(app, s->object_id);
    return true;
  }
  // The layer goes back to its list before the edit without a redraw, so that the step
  // records that list and redraws only what the edit changed.
  auto content = std::make_shared<GraphicContent>(*layer.graphic);
  content->nodes = s->snapshot;
  doc.layers_state.layers[*index].graphic = std::move(content);
  (void)commit_edited_objects(app, {SceneChange{s->snapshot, s->layer_id, std::move(current)}});
  return true;
}

void cancel_text_edit(ToolsPart& app) {
  if (!app.text_edit) return;
  const std::shared_ptr<TextEditSession> s = std::exchange(app.text_edit, nullptr);
  if (!app.live) return;
  if (!take_back_created_layer(app, *s)) {
    if (const auto index = session_layer(app, *s)) install_without_undo(app, *s, *index, s->snapshot);
  }
  DocumentLayers& doc = app.live->content.layers_state;
  if (s->previous_active < doc.layers.size()) select_single_layer(doc, s->previous_active);
  set_object_selection(app, s->previous_selection);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

namespace {

// The session's layer and its text as it stands; none when the layer or the text is gone.
std::optional<std::pair<std::size_t, LiveText>> session_text(const DocumentsPart& app, const TextEditSession& s) {
  const auto index = session_layer(app, s);
  if (!index) return std::nullopt;
  const VectorObject* found = find_object_by_id(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
  if (!found || !found->live || !std::holds_alternative<LiveText>(*found->live)) return std::nullopt;
  return std::pair{*index, std::get<LiveText>(*found->live)};
}

// Lays the edited text out and shows it in its layer without an undo entry; a missing font
// refuses with its notice and changes nothing.
bool install_session_text(App& app, TextEditSession& s, std::size_t index, LiveText edited) {
  auto outlines = check_font_available(text_font_registry(app), edited, &s.reuse);
  if (!outlines) {
    show_notice(app, std::string(tr("text.edit.cannot_edit")), tr_error_text(outlines.error()));
    return false;
  }
  VectorNodeList nodes = app.live->content.layers_state.layers[index].graphic->nodes;
  (void)edit_node_by_id(nodes, s.object_id, [&](VectorNode& node) {
    if (auto* o = std::get_if<VectorObject>(&node.payload)) {
      // A name that is still the automatic one follows the text; a name the user gave stays.
      const auto* was = o->live ? std::get_if<LiveText>(&*o->live) : nullptr;
      if (o->name == "Text" || (was && o->name == text_object_label(was->text)))
        o->name = text_object_label(edited.text);
      o->subpaths = std::move(*outlines);
      o->live = std::move(edited);
    }
  });
  install_without_undo(app, s, index, std::move(nodes));
  keep_edit_point(app, s);
  return true;
}

}  // namespace

void replace_session_text(App& app, std::string text) {
  if (!app.text_edit || !app.live) return;
  TextEditSession& s = *app.text_edit;
  auto current = session_text(app, s);
  if (!current) return;
  if (text.size() > kMaxVectorTextBytes)
    return show_notice(app, std::string(tr("text.edit.too_long.title")), std::string(tr("text.edit.too_long.body")));
  LiveText edited = current->second;
  // The style runs move with the edit.
  apply_text_edit(edited, text_edit::Text{sanitize_text_content(text)});
  if (edited.text == current->second.text) return;
  (void)install_session_text(app, s, current->first, std::move(edited));
}

namespace {

// Characters before a byte of UTF-8 text, the byte moved back onto the start of its character.
std::uint32_t chars_before(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  while (byte > 0 && byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) --byte;
  return text_char_count(text.substr(0, byte));
}

// The edit as it applies to the selected characters: a style change of the range for the
// styles a character can have of its own, else the edit itself.
TextObjectEdit over_range(const TextObjectEdit& edit, std::uint32_t a, std::uint32_t b) {
  TextSpanPatch patch;
  if (const auto* e = std::get_if<text_edit::Bold>(&edit)) patch.bold = e->value;
  else if (const auto* e = std::get_if<text_edit::Italic>(&edit)) patch.italic = e->value;
  else if (const auto* e = std::get_if<text_edit::Size>(&edit)) patch.size = e->value;
  else return edit;
  return text_edit::StyleRange{a, b, patch};
}

}  // namespace

bool edit_session_typography(App& app, const TextObjectEdits& edits) {
  // New content from the panel's own field ends the edit on the canvas first: two fields
  // typing into one text would fight over its caret and its undo.
  if (!app.text_edit || !app.live ||
      std::ranges::any_of(edits, [](const TextObjectEdit& e) { return std::holds_alternative<text_edit::Text>(e); }))
    return false;
  TextEditSession& s = *app.text_edit;
  const auto current = session_text(app, s);
  if (!current) return false;
  LiveText edited = current->second;
  const std::uint32_t a = chars_before(edited.text, std::min(s.anchor, s.caret));
  const std::uint32_t b = chars_before(edited.text, std::max(s.anchor, s.caret));
  FontRegistry& registry = text_font_registry(app);
  for (const TextObjectEdit& e : edits) {
    if (a >= b) {
      apply_text_edit_as_typed(registry, edited, e);
      continue;
    }
    apply_text_edit(edited, over_range(text_edit_for(registry, edited, e), a, b));
  }
  if (edited == current->second) return true;
  if (install_session_text(app, s, current->first, std::move(edited))) remember_text_family(app, edits);
  return true;
}

void set_text_selection(App& app, std::size_t anchor, std::size_t caret) {
  if (!app.text_edit) return;
  TextEditSession& s = *app.text_edit;
  if (s.anchor == anchor && s.caret == caret) return;
  s.anchor = anchor;
  s.caret = caret;
  keep_edit_point(app, s);
  request_app_redraw(app);
}

std::optional<TextEditRange> text_edit_range(const ToolsPart& app) {
  if (!app.text_edit) return std::nullopt;
  const TextEditSession& s = *app.text_edit;
  return TextEditRange{s.object_id, std::min(s.anchor, s.caret), std::max(s.anchor, s.caret)};
}

std::optional<TextEditPoint> text_edit_point(const ToolsPart& app) {
  if (!app.live || !app.text_edit) return std::nullopt;
  const TextEditSession& s = *app.text_edit;
  auto current = session_text(app, s);
  if (!current) return std::nullopt;
  return TextEditPoint{std::move(current->second.text), s.edit_point, s.anchor != s.caret};
}

namespace {

// Runs while the field is active: puts the cursor where the session starts, then reports
// the cursor and the other end of the selection.
int follow_field_cursor(ImGuiInputTextCallbackData* data) {
  auto* s = static_cast<TextEditSession*>(data->UserData);
  if (!s->placed) {
    s->placed = true;
    data->CursorPos = data->SelectionEnd = data->BufTextLen;
    data->SelectionStart = s->select_all ? 0 : data->BufTextLen;
  }
  if (s->move_caret) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd =
        int(std::min<std::size_t>(*s->move_caret, std::size_t(data->BufTextLen)));
    s->move_caret.reset();
  }
  // Equal ends mean no selection, wherever the cursor stands.
  const int other = data->SelectionStart == data->SelectionEnd ? data->CursorPos
                    : data->SelectionStart == data->CursorPos  ? data->SelectionEnd
                                                               : data->SelectionStart;
  s->caret = std::size_t(std::max(0, data->CursorPos));
  s->anchor = std::size_t(std::max(0, other));
  return 0;
}

// The field's keys: Ctrl+Enter finishes the edit (taken before the field sees it, so it adds
// no line break), Escape cancels it (the field lets go of the keyboard and puts its text back).
enum class FieldEnd { None, Commit, Cancel };

// Text on a path shows no caret on the canvas, so its field is a box beside the text, with
// Done and Cancel; other text is typed into a field no one sees, at the canvas corner where
// the pointer passes through, while the canvas shows the text laid out with its caret.
std::optional<ImVec2> box_position(CanvasPart& app, const TextEditSession& s, const UiRect& canvas) {
  const auto index = session_layer(app, s);
  const auto mapping = view_mapping(app);
  if (!index || !mapping) return std::nullopt;
  const auto leaf = session_leaf(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
  if (!leaf || !leaf->object->live) return std::nullopt;
  const LiveText* text = std::get_if<LiveText>(&*leaf->object->live);
  if (!text || text->layout != TextLayoutKind::OnPath) return std::nullopt;
  const auto area = object_area(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
  const VectorPoint at = area ? VectorPoint{(*area)[0], (*area)[3]} : apply_transform(leaf->world, {0.0f, 0.0f});
  const auto w = mapping->to_window(at[0], at[1]);
  // The box stays whole on the canvas.
  const float x = std::clamp(float(w[0]), canvas.min.x, std::max(canvas.min.x, canvas.max.x - kTextBoxWidth));
  const float y = std::clamp(float(w[1]) + 8.0f, canvas.min.y, std::max(canvas.min.y, canvas.max.y - kTextBoxHeight));
  return ImVec2(x, y);
}

void text_field(App& app, TextEditSession& s, const UiRect& canvas) {
  const std::optional<ImVec2> box = box_position(app, s, canvas);
  constexpr ImGuiWindowFlags kHidden = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoDecoration;
  constexpr ImGuiWindowFlags kBox = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoMove;
  int colors = 0, vars = 0;
  if (box) {
    ImGui::SetNextWindowPos(*box, ImGuiCond_Always);
  } else {
    ImGui::SetNextWindowPos(ImVec2(canvas.min.x, canvas.min.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(1.0f, 1.0f), ImGuiCond_Always);
    // Clear rather than transparent: the toolkit skips a window drawn at no opacity.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    vars = 2;
    for (const ImGuiCol col : {ImGuiCol_Text, ImGuiCol_FrameBg, ImGuiCol_FrameBgActive, ImGuiCol_FrameBgHovered,
                               ImGuiCol_TextSelectedBg, ImGuiCol_Border, ImGuiCol_NavHighlight})
      ImGui::PushStyleColor(col, IM_COL32(0, 0, 0, 0));
    colors = 7;
  }
  FieldEnd end = FieldEnd::None;
  std::optional<std::string> changed;
  const std::size_t anchor = s.anchor, caret = s.caret;
  if (ImGui::Begin("##graphic_text_editor", nullptr, box ? kBox : kHidden)) {
    ImGui::PushID(static_cast<int>(s.serial));
    if (s.field_active && ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
      end = FieldEnd::Commit;
    // The field takes the keyboard when it opens, and back whenever nothing else holds it
    // (an open menu or popup keeps it).
    const bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (!s.placed || (!popup && !ImGui::IsAnyItemActive() && !ImGui::IsMouseClicked(ImGuiMouseButton_Left)))
      ImGui::SetKeyboardFocusHere();
    const ImVec2 size = box ? ImVec2(kTextBoxFieldWidth, ImGui::GetTextLineHeight() * 3.0f + 8.0f) : ImVec2(100000.0f, 80.0f);
    if (end == FieldEnd::None &&
        ImGui::InputTextMultiline("##field", &s.field, size, ImGuiInputTextFlags_CallbackAlways, follow_field_cursor, &s))
      changed = s.field;
    s.field_active = end == FieldEnd::None && ImGui::IsItemActive();
    if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && ImGui::IsKeyPressed(ImGuiKey_Escape)) end = FieldEnd::Cancel;
    if (box) {
      // The shared finish bar: Done (or the Ctrl+Enter the field took), Cancel (or Escape
      // wherever the pointer is). The box ends the edit here rather than a frame later.
      std::vector<AppAction> bar;
      text_edit_finish_bar(end == FieldEnd::Commit, bar);
      for (const AppAction& a : bar)
        if (a.tag == ActionTag::CancelTextEdit) end = FieldEnd::Cancel;
        else if (end == FieldEnd::None) end = FieldEnd::Commit;
    }
    ImGui::PopID();
  }
  ImGui::End();
  ImGui::PopStyleColor(colors);
  ImGui::PopStyleVar(vars);
  const std::size_t new_anchor = s.anchor, new_caret = s.caret;
  s.anchor = anchor;
  s.caret = caret;
  if (end == FieldEnd::Cancel) return cancel_text_edit(app);
  if (changed) replace_session_text(app, std::move(*changed));
  if (end == FieldEnd::Commit) {
    (void)commit_text_edit(app);
    return;
  }
  set_text_selection(app, new_anchor, new_caret);
}

// The caret places of the session's text, laid out again only when the text changed.
const TextCaretMap* session_caret_map(App& app, TextEditSession& s, const LiveText& text) {
  FontRegistry& registry = text_font_registry(app);
  if (!s.mapped_text || !(*s.mapped_text == text) || s.mapped_families != registry.families().size()) {
    s.caret_map = text_caret_map(registry, text);
    s.mapped_text = text;
    s.mapped_families = registry.families().size();
  }
  return s.caret_map ? &*s.caret_map : nullptr;
}

// A text without its font, or along a path, has no caret places: its origin stands in.
void keep_edit_point(App& app, TextEditSession& s) {
  const auto index = session_layer(app, s);
  const auto leaf = index ? session_leaf(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id)
                          : std::nullopt;
  if (!leaf) return;
  VectorPoint local{0, 0};
  if (leaf->object->live && std::holds_alternative<LiveText>(*leaf->object->live))
    if (const TextCaretMap* map = session_caret_map(app, s, std::get<LiveText>(*leaf->object->live))) {
      const TextCaret caret = caret_in_map(*map, s.caret);
      local = {caret.x, caret.y};
    }
  s.edit_point = apply_transform(leaf->world, local);
}

// The bands over the selected characters, line by line on the edited object (the caret is
// in the Type tool's read-out).
void draw_selection_bands(App& app, TextEditSession& s, const UiRect& canvas) {
  const auto index = session_layer(app, s);
  const auto mapping = view_mapping(app);
  if (!index || !mapping) return;
  const auto leaf = session_leaf(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
  if (!leaf || !leaf->object->live || !std::holds_alternative<LiveText>(*leaf->object->live)) return;
  const TextCaretMap* map = session_caret_map(app, s, std::get<LiveText>(*leaf->object->live));
  if (!map) return;
  auto screen = [&](float x, float y) {
    const VectorPoint p = apply_transform(leaf->world, {x, y});
    const auto w = mapping->to_window(p[0], p[1]);
    return ImVec2(float(w[0]), float(w[1]));
  };
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  for (const TextBand& band : selection_bands(*map, s.anchor, s.caret)) {
    const float bottom = band.top + band.height;
    list->AddQuadFilled(screen(band.x0, band.top), screen(band.x1, band.top), screen(band.x1, bottom),
                        screen(band.x0, bottom), IM_COL32(40, 140, 255, 90));
  }
  list->PopClipRect();
}

}  // namespace

void draw_text_edit_session(App& app, const UiRect& canvas) {
  if (!app.text_edit) return;
  if (!app.live || !session_layer(app, *app.text_edit)) {
    app.text_edit.reset();
    return;
  }
  const std::shared_ptr<TextEditSession> keep = app.text_edit;
  text_field(app, *keep, canvas);
  if (app.text_edit != keep) return;
  // Fonts that arrive while the text is open move its caret.
  keep_edit_point(app, *keep);
  draw_selection_bands(app, *keep, canvas);
}

std::optional<CanvasHud> build_text_tool_hud(App& app, const VectorTransform& to_window) {
  if (!app.live || !app.text_edit) return std::nullopt;
  TextEditSession& s = *app.text_edit;
  CanvasHud hud;
  if (s.pressed) {
    if (!s.dragged) return std::nullopt;
    const VectorPoint at = apply_transform(to_window, *s.dragged);
    hud.labels.push_back({text_box_size_label(s.press, *s.dragged), {at[0] + 14, at[1] + 14}});
    return hud;
  }
  if (const auto box = vector_selection_handles(app)) {
    HudPolyline outline{{}, 1};
    for (std::size_t i = 0; i <= 4; ++i) outline.points.push_back(apply_transform(to_window, box->corners[i % 4]));
    hud.polylines.push_back(std::move(outline));
  }
  const auto index = session_layer(app, s);
  if (!index) return std::nullopt;
  const auto leaf = session_leaf(app.live->content.layers_state.layers[*index].graphic->nodes, s.object_id);
  if (!leaf) return std::nullopt;
  if (!leaf->object->live || !std::holds_alternative<LiveText>(*leaf->object->live)) return hud;
  const LiveText& text = std::get<LiveText>(*leaf->object->live);
  if (text.layout == TextLayoutKind::OnPath) return hud;
  // Without its font the text has no caret places: the box alone tells where it is.
  const TextCaretMap* map = session_caret_map(app, s, text);
  if (!map) return hud;
  const VectorTransform to_screen = compose_transforms(to_window, leaf->world);
  const TextCaret caret = caret_in_map(*map, s.caret);
  hud.polylines.push_back({{apply_transform(to_screen, {caret.x, caret.y}),
                            apply_transform(to_screen, {caret.x, caret.y + caret.height})},
                           0, HudLook::Caret});
  if (s.anchor != s.caret) {
    const TextCaret other = caret_in_map(*map, s.anchor);
    const bool caret_first = caret.y < other.y || (caret.y == other.y && caret.x <= other.x);
    const TextCaret& first = caret_first ? caret : other;
    const TextCaret& last = caret_first ? other : caret;
    hud.rect_start = apply_transform(to_screen, {first.x, first.y});
    hud.rect_end = apply_transform(to_screen, {last.x, last.y + std::max(caret.height, other.height)});
    hud.has_rect = 1;
    hud.rect_look = HudRectLook::TextSpan;
  }
  return hud;
}

std::string text_box_size_label(VectorPoint press, VectorPoint pointer) {
  return fmt::format("W {}  H {}", std::lround(std::abs(pointer[0] - press[0])), std::lround(std::abs(pointer[1] - press[1])));
}

namespace {

struct PathTextOperand {
  std::size_t layer = 0;
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
};

// Puts `node` right above the node carrying `id`, in whichever list holds it.
bool insert_above(VectorNodeList& nodes, std::uint64_t id, const VectorNodeRef& node) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->id() == id) {
      nodes.insert(nodes.begin() + std::ptrdiff_t(i) + 1, node);
      return true;
    }
    if (const VectorGroup* g = nodes[i]->group()) {
      VectorNodeList children = g->children;
      if (!insert_above(children, id, node)) continue;
      make_node_editable(nodes[i]).group()->children = std::move(children);
      return true;
    }
  }
  return false;
}

}  // namespace

void place_text_on_path(App& app) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  const std::string title(tr("text.path.title"));
  auto refuse = [&](std::string body) { show_notice(app, title, std::move(body)); };
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  if (ids.empty()) return refuse(std::string(tr("text.path.select")));
  const DocumentLayers& doc = app.live->content.layers_state;
  std::optional<PathTextOperand> path, text;
  for (const std::uint64_t id : ids) {
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
      if (!doc.layers[i].graphic) continue;
      const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
      if (find_group_by_id(nodes, id)) return refuse(std::string(tr("text.path.no_groups")));
      const auto leaf = session_leaf(nodes, id);
      if (!leaf) continue;
      const bool is_text = leaf->object->live && std::holds_alternative<LiveText>(*leaf->object->live);
      std::optional<PathTextOperand>& slot = is_text ? text : path;
      if (slot) return refuse(std::string(tr(is_text ? "text.path.one_text" : "text.path.one_path")));
      slot = PathTextOperand{i, leaf->object, leaf->world};
      break;
    }
  }
  if (!path) return refuse(std::string(tr("text.path.select")));
  const auto contour = path_contour_polyline(*path->object, path->world);
  if (!contour) return refuse(std::string(tr(contour.error())));
  const auto baseline = baseline_in_text_space(*contour, text ? text->world : path->world);
  if (!baseline) return refuse(std::string(tr(baseline.error())));
  // The text is laid out in the installed fonts: run before their scan arrived, the command
  // runs again once it has.
  poll_font_loading(app);
  if (!text_fonts_known(app)) return keep_until_fonts(app, std::nullopt, [](App& a) { place_text_on_path(a); });
  FontRegistry& registry = text_font_registry(app);
  LiveText live = text ? std::get<LiveText>(*text->object->live) : LiveText{};
  if (!text) {
    live.text = "Text";
    live.size = 48.0f;
    if (!installed_font_families(app).empty()) live.family = installed_font_families(app).front();
  }
  live.layout = TextLayoutKind::OnPath;
  live.baseline = *baseline;
  live.start = live.offset = 0.0f;
  live.reverse = live.overflow = false;
  auto outlines = check_font_available(registry, live);
  if (!outlines)
    return show_notice(app, std::string(tr(text ? "text.path.cannot_place" : "text.create.cannot_create")), tr_error_text(outlines.error()));
  const Layer& layer = doc.layers[text ? text->layer : path->layer];
  VectorNodeList nodes = layer.graphic->nodes;
  const std::uint64_t layer_id = layer.id;
  if (text) {
    const std::uint64_t id = text->object->id;
    (void)edit_node_by_id(nodes, id, [&](VectorNode& node) {
      if (auto* o = std::get_if<VectorObject>(&node.payload)) {
        o->subpaths = std::move(*outlines);
        o->live = std::move(live);
      }
    });
    if (!commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer_id, std::move(nodes)}})) return;
  } else {
    LoadedDocument& content = app.live->content;
    if (content.next_object_id == 0 || content.next_object_id == std::numeric_limits<std::uint64_t>::max())
      return refuse(std::string(tr("text.create.no_ids")));
    VectorObject object;
    object.id = content.next_object_id;
    object.name = "Path Text";
    object.subpaths = std::move(*outlines);
    AppearanceItem fill;
    fill.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
    object.appearance.rows = {fill};
    object.transform = path->object->transform;
    object.live = std::move(live);
    const std::uint64_t id = object.id;
    if (!insert_above(nodes, path->object->id, make_vector_node(std::move(object)))) return;
    const std::size_t index = text ? text->layer : path->layer;
    // Typing goes into the new text: the Type tool first, as choosing a tool ends any edit.
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicType}));
    TextEditSession s;
    s.layer_id = layer_id;
    s.object_id = id;
    s.snapshot = app.live->content.layers_state.layers[index].graphic->nodes;
    s.previous_active = app.live->content.layers_state.active_layer;
    s.previous_selection = object_selection(app);
    s.select_all = true;
    content.next_object_id = id + 1;
    install_without_undo(app, s, index, std::move(nodes));
    open_session(app, std::move(s));
  }
  show_status(app, std::string(tr("text.path.status")), std::string(tr("text.path.status_detail")), false);
  request_app_redraw(app);
}

}  // namespace quoril
