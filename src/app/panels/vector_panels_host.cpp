#include "app/panels/vector_panels_host.h"
#include "app/tools/layer_bounds.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstring>
#include <functional>
#include <cmath>
#include <tuple>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "app/app.h"
#include "common/release_off_thread.h"
#include "app/ui_access.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "ui/tools/tool_settings.h"
#include "app/live_document.h"
#include "app/panels/appearance_host.h"
#include "app/panels/artboards_host.h"
#include "app/panels/export_sets_host.h"
#include "app/panels/vector_panel_commands.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/lifted_object.h"
#include "app/tools/object_thumbnails.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "document/layer_tree.h"
#include "document_commands/resize_dialogs.h"
#include "edit/undo_history.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/main_ui.h"
#include "ui/commands/localisation.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/command_id.h"
#include "ui/dock/dock_layouts.h"
#include "ui/dock/panel_tab.h"
#include "ui/tools/tool_strip_layout.h"
#include "ui/vector/advanced_objects_section.h"
#include "ui/vector/vector_panel_rules.h"
#include "ui/vector/tool_group_rows.h"
#include "ui/vector/vector_panels.h"
#include "vector/geometry/node_bounds.h"
#include "vector/object_commands.h"
#include "vector/object_layer_rows.h"
#include "vector/selection_edits.h"
#include "vector/symbol_commands.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"
#include "app/workspace_state.h"

namespace quoril {

namespace {

using T = ActionTag;

void describe_fill(FillSummary& out, const VectorPaint& paint, bool visible) {
  const PaintSummary shown = paint_summary(paint, Rgb8{255, 255, 255});
  out.rgba = shown.color;
  out.shown = visible && shown.has_paint;
  out.gradient = std::holds_alternative<GradientPaint>(paint);
  out.pattern = std::holds_alternative<PatternPaint>(paint);
}

// The Objects list's words for the row kinds, shown dimmed and searched.
std::string kind_word(const std::string& kind) {
  static const std::unordered_map<std::string, const char*> keys{
      {"Group", "vpanel.objects.group"},         {"Path", "vpanel.objects.path"},
      {"Text", "vpanel.objects.kind.text"},       {"Compound", "vpanel.objects.kind.compound"},
      {"Clone", "vpanel.objects.kind.clone"},     {"Offset", "vpanel.objects.kind.offset"},
      {"Shape", "vpanel.objects.kind.shape"},     {"Blend", "advanced.kind.blend"},
      {"Mesh Gradient", "advanced.kind.mesh"},    {"Envelope", "advanced.kind.envelope"},
      {"Perspective", "advanced.kind.perspective"}, {"Live Effects", "advanced.kind.effects"}};
  const auto found = keys.find(kind);
  return found != keys.end() ? std::string(tr(found->second)) : kind;
}

// One graphic layer's rows of the Objects list, below its layer row.
void add_tree_rows(const VectorNodeList& nodes, std::uint64_t layer_id, const std::set<std::uint64_t>& selected,
                   const std::unordered_map<std::uint64_t, std::string>& symbol_names, std::vector<ObjectTreeRow>& out) {
  // The names are for the linked clones' rows: a layer without clones (a large import) makes
  // no table of them.
  std::unordered_map<std::uint64_t, std::string> object_names;
  const std::vector<const VectorObject*> leaves = collect_leaf_objects(nodes);
  if (std::ranges::any_of(leaves, [](const VectorObject* o) { return o->live && std::holds_alternative<LiveClone>(*o->live); }))
    for (const VectorObject* o : leaves) object_names.emplace(o->id, o->name);
  // The kinds' words, looked up once per kind rather than once per row.
  std::vector<std::pair<std::string, std::string>> words;
  const auto word_of = [&words](const std::string& kind) -> const std::string& {
    for (const auto& [k, w] : words)
      if (k == kind) return w;
    return words.emplace_back(kind, kind_word(kind)).second;
  };
  const std::string unnamed_group(tr("vpanel.objects.group")), unnamed_path(tr("vpanel.objects.path"));
  // A top-level node at a time, topmost first, so that the rows on their way take the room of
  // one node's tree rather than of the whole layer's.
  std::vector<ObjectLayerRow> rows;
  VectorNodeList one(1);
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    one[0] = *node;
    rows.clear();
    object_layer_rows(one, 0, layer_id, selected, object_names, symbol_names, rows);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      ObjectLayerRow& r = rows[k];
      ObjectTreeRow row;
      row.id = r.node_id;
      row.layer_id = r.layer_id;
      row.depth = r.depth + 1;  // under the layer's own row
      row.group = r.group;
      row.hidden = r.hidden;
      row.locked = r.locked;
      row.selected = r.selected;
      row.name = r.name.empty() ? (r.group ? unnamed_group : unnamed_path) : std::move(r.name);
      // A group's contents follow it, one level deeper.
      row.has_children = r.group && k + 1 < rows.size() && rows[k + 1].depth > r.depth;
      row.kind = word_of(r.kind);
      row.symbol_name = std::move(r.symbol_name);
      if (r.clone_source) row.clone_source = r.clone_source_deleted ? std::string(tr("vpanel.objects.deleted_object")) : *r.clone_source;
      out.push_back(std::move(row));
    }
  }
}

}  // namespace

VectorPanelsState& vector_panels_state(App& app) {
  if (!app.vector_panels) app.vector_panels = std::make_shared<VectorPanelsState>();
  return *app.vector_panels;
}

namespace {

// What the document part of the summary depends on: the document, its selection, the
// layers' trees, their names and reach, the symbol definitions and the interface language;
// and the records whose addresses stand among the values. An edit of a layer's artwork makes
// a new content record, so the record stands for every node in it: a frame reads one value
// a layer, however many objects the layer holds.
DocumentSummaryKey document_summary_key(App& app) {
  DocumentSummaryKey out;
  std::vector<std::uintptr_t>& key = out.values;
  auto add = [&key](const void* p) { key.push_back(reinterpret_cast<std::uintptr_t>(p)); };
  add(app.live.get());
  add(current_ui_language().data());
  // The text rows measure sizes in the installed faces, which arrive after start-up.
  key.push_back(installed_font_families(app).size());
  if (!app.live || !app.live->content.undo_history) return out;
  add(app.live->content.undo_history.get());
  // The selection by what it holds too: a record freed and a new one made at the same address
  // would otherwise leave the panels showing the old selection.
  const auto& slot = app.live->content.undo_history->object_selection_slot;
  add(slot.get());
  if (slot) {
    key.push_back(slot->ids.size());
    key.insert(key.end(), slot->ids.begin(), slot->ids.end());
    key.push_back(slot->anchors.size());
  }
  // A move's lifted object stands for the selection while it is off its layer. Where the move
  // has carried it is left out: the rows and its Shape section never read its place, and a
  // document of thousands of objects would build its whole list again on every move.
  add(lifted_object_key(app).node);
  const std::vector<std::uint64_t>& path = isolation_path(app);
  key.push_back(path.size());
  key.insert(key.end(), path.begin(), path.end());
  if (const std::optional<LiftedPlace> lifted = lifted_object_place(app)) {
    key.push_back(lifted->layer_id);
    key.push_back(lifted->index);
    add(lifted->node.get());
    out.held.push_back(lifted->node);
  }
  const DocumentLayers& doc = app.live->content.layers_state;
  for (const auto& symbol : doc.symbols) {
    add(symbol.get());
    out.held.push_back(symbol);
  }
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic) continue;
    key.push_back(layer.id);
    key.push_back(object_layer_reachable(doc, i) ? 1 : 0);
    key.push_back(std::hash<std::string>{}(layer.name));
    add(layer.graphic.get());
    out.held.push_back(layer.graphic);
  }
  return out;
}

// The Shape and advanced-object sections of the one selected object.
void describe_live_object(ObjectPropertiesSummary& s, const std::optional<LiveData>& live) {
  VectorObject object;
  object.live = live;
  s.shape = live_shape_record(object);
  if (const auto* box = live ? std::get_if<AdvancedBox>(&*live) : nullptr) s.advanced = (**box).parameters;
}

// What the document part of the summary reads of the App, gathered on the main thread so that
// the summary can be built on any thread: the layers' trees are immutable records, held here.
struct SummarySource {
  bool document_open = false;
  std::vector<std::string> isolation_names;
  std::set<std::uint64_t> selected;
  std::unordered_map<std::uint64_t, std::string> symbol_names;
  struct GraphicLayer {
    std::uint64_t id = 0;
    std::string name;
    bool reachable = false;
    SharedRecord<GraphicContent> graphic;
    std::optional<VectorNodeList> restored;  // the list with a held move's object back in place
    const VectorNodeList& nodes() const { return restored ? *restored : graphic->nodes; }
  };
  std::vector<GraphicLayer> layers;  // bottom first
  std::optional<std::uint64_t> lifted_id;
};

SummarySource summary_source(ToolsPart& app) {
  SummarySource src;
  if (!app.live) return src;
  src.document_open = true;
  // A held move takes its object off its layer's list until the release; the panels list it,
  // and keep it selected, at its place all the while, where the move carries it (a lifted
  // object is a top-level one, so its document space is its layer's).
  const std::optional<LiftedPlace> lifted = lifted_object_place(app);
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic) continue;
    SummarySource::GraphicLayer& g = src.layers.emplace_back();
    g.id = layer.id;
    g.name = layer.name;
    g.reachable = object_layer_reachable(doc, i);
    g.graphic = layer.graphic;
    if (lifted && layer.id == lifted->layer_id) {
      VectorNodeRef shown = lifted->node;
      if (auto moved = lifted_node_in_document_space(app)) shown = std::move(*moved);
      g.restored = layer.graphic->nodes;
      g.restored->insert(g.restored->begin() + static_cast<std::ptrdiff_t>(std::min(lifted->index, g.restored->size())),
                         std::move(shown));
    }
  }
  if (lifted) src.lifted_id = lifted->node->id();
  {
    // The entered groups lie in the active layer, each inside the one before.
    const auto active = doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].graphic
                            ? std::ranges::find(src.layers, doc.layers[doc.active_layer].id, &SummarySource::GraphicLayer::id)
                            : src.layers.end();
    const VectorNodeList* nodes = active != src.layers.end() ? &active->nodes() : nullptr;
    for (std::uint64_t id : isolation_path(app)) {
      const VectorGroup* g = nodes ? find_group_by_id(*nodes, id) : nullptr;
      if (!g) break;
      src.isolation_names.push_back(g->name.empty() ? std::string(tr("vpanel.objects.group")) : g->name);
      nodes = &g->children;
    }
  }
  const ObjectSelection selection = object_selection(app);
  src.selected = std::set<std::uint64_t>(selection.ids.begin(), selection.ids.end());
  for (const auto& symbol : doc.symbols)
    if (symbol) src.symbol_names.emplace(symbol->id, symbol->name);
  return src;
}

// Whether the layers' trees hold more than `most` nodes, counted no further than that.
bool more_nodes_than(const SummarySource& src, std::size_t most) {
  std::size_t seen = 0;
  for (const SummarySource::GraphicLayer& layer : src.layers)
    if (!walk_vector_tree(layer.nodes(), [&](const VectorNode&, std::span<const std::size_t>) { return ++seen <= most; }))
      return true;
  return false;
}

// The document and selection part of the summary, on any thread.
ObjectPropertiesSummary document_summary(const SummarySource& src) {
  ObjectPropertiesSummary s;
  if (!src.document_open) return s;
  s.document_open = true;
  s.isolation_names = src.isolation_names;
  // A row a node and a layer, the room taken once: a list of a million rows grown step by step
  // would hold its last two copies at once.
  std::size_t rows = src.layers.size();
  for (const SummarySource::GraphicLayer& layer : src.layers)
    walk_vector_tree(layer.nodes(), [&](const VectorNode&, std::span<const std::size_t>) { return ++rows > 0; });
  s.tree.edit().reserve(rows);
  // The Objects list: layers from the top, each with its tree.
  for (std::size_t i = src.layers.size(); i-- > 0;) {
    const SummarySource::GraphicLayer& layer = src.layers[i];
    ObjectTreeRow layer_row;
    layer_row.id = layer.id;
    layer_row.layer_id = layer.id;
    layer_row.layer = true;
    layer_row.name = layer.name;
    s.tree.edit().push_back(std::move(layer_row));
    add_tree_rows(layer.nodes(), layer.id, src.selected, src.symbol_names, s.tree.edit());
  }
  // A held move keeps its object off its layer, where the frame's record does not look for the
  // one object's geometry: until the release its Shape and advanced sections come from here, so
  // that they stay in place while it is dragged.
  if (!src.lifted_id || src.selected.empty()) return s;
  std::vector<const VectorNode*> nodes;
  for (const SummarySource::GraphicLayer& layer : src.layers)
    if (layer.reachable) collect_scoped_nodes(layer.nodes(), src.selected, nodes);
  if (nodes.size() == 1 && nodes.front()->id() == *src.lifted_id)
    if (const VectorObject* o = nodes.front()->object()) describe_live_object(s, o->live);
  return s;
}

// While a large document's summary is built on a worker: the graphic layers' rows alone.
ObjectPropertiesSummary layer_rows_summary(const SummarySource& src) {
  ObjectPropertiesSummary s;
  s.document_open = src.document_open;
  s.isolation_names = src.isolation_names;
  for (std::size_t i = src.layers.size(); i-- > 0;) {
    ObjectTreeRow row;
    row.id = row.layer_id = src.layers[i].id;
    row.layer = true;
    row.name = src.layers[i].name;
    s.tree.edit().push_back(std::move(row));
  }
  return s;
}

}  // namespace

PageState page_state_of(const OpenDocument& open) {
  const DocumentLayers& doc = open.content.layers_state;
  PageState page;
  page.color_present = (doc.page_color & 1) != 0;
  page.red = static_cast<std::uint8_t>(doc.page_color >> 8);
  page.green = static_cast<std::uint8_t>(doc.page_color >> 16);
  page.blue = static_cast<std::uint8_t>(doc.page_color >> 24);
  if (!doc.layers.empty() && is_paper_layer(doc.layers.front())) {
    const Layer& paper = doc.layers.front();
    page.paper_present = true;
    page.paper_visible = paper.visible;
    page.paper_has_pixels = std::ranges::any_of(paper.tiles, [](const TileRef& t) { return t != nullptr; });
    page.paper_rgb = open.paper_colour.value_or(std::array<std::uint8_t, 3>{255, 255, 255});
  }
  return page;
}

// A document of tens of thousands of objects takes longer to list than a frame lasts.
constexpr std::size_t kListedOnWorker = 20'000;

std::shared_ptr<const ObjectPropertiesSummary> document_object_summary(App& app) {
  using namespace std::chrono_literals;
  VectorPanelsState& state = vector_panels_state(app);
  DocumentSummaryKey key = document_summary_key(app);
  auto& pending = state.pending_summary;
  const auto keep = [&state](std::shared_ptr<const ObjectPropertiesSummary> summary, DocumentSummaryKey made_from) {
    // The summary let go may hold a row for each of a million objects: freed off this thread.
    if (state.cached_summary.use_count() == 1 && state.cached_summary->tree.size() > kListedOnWorker)
      release_off_thread(std::move(state.cached_summary));
    state.cached_summary = std::move(summary);
    state.summary_key = std::move(made_from);
  };
  // A summary built on a worker is taken once it is ready, unless the document changed since.
  if (pending && pending->built.wait_for(0s) == std::future_status::ready) {
    auto built = std::make_shared<const ObjectPropertiesSummary>(pending->built.get());
    if (key.same_as(pending->made_from)) keep(std::move(built), std::move(pending->made_from));
    else release_off_thread(std::move(built));
    pending.reset();
  }
  if (state.cached_summary && key.same_as(state.summary_key)) return state.cached_summary;
  // Until the worker's summary is ready, the same document shows the rows it showed before,
  // and another its graphic layers' rows alone; the frames go on so that the new one lands.
  const auto meanwhile = [&](const SummarySource* src) {
    request_app_redraw(app);
    // The same document and history: the language or the installed fonts (which arrive after
    // start-up) change the rows' words and sizes, not which rows there are.
    const std::vector<std::uintptr_t>& before = state.summary_key.values;
    const bool same_document = state.cached_summary && before.size() > 3 && key.values.size() > 3 &&
                               key.values[0] == before[0] && key.values[3] == before[3];
    if (same_document) return state.cached_summary;
    if (!state.placeholder_summary || state.placeholder_key != key.values)
      state.placeholder_summary =
          std::make_shared<const ObjectPropertiesSummary>(layer_rows_summary(src ? *src : summary_source(app)));
    state.placeholder_key = key.values;
    return state.placeholder_summary;
  };
  if (pending) return meanwhile(nullptr);  // the newest is started once the one building ends
  SummarySource src = summary_source(app);
  if (!more_nodes_than(src, kListedOnWorker)) {
    keep(std::make_shared<const ObjectPropertiesSummary>(document_summary(src)), std::move(key));
    return state.cached_summary;
  }
  auto shown = meanwhile(&src);
  pending = VectorPanelsState::PendingSummary{
      std::move(key), std::async(std::launch::async, [src = std::move(src)] { return document_summary(src); })};
  return shown;
}

ObjectPropertiesSummary build_object_properties_summary(App& app) {
  return build_object_properties_summary(app, build_vector_panel_state(app));
}

ObjectPropertiesSummary build_object_properties_summary(App& app, const VectorPanelState& frame) {
  ObjectPropertiesSummary s = *document_object_summary(app);
  // The selection facts the frame's record holds.
  s.selected_anchors = frame.selected_anchor_count;
  s.anchor_points = frame.anchor_points;
  s.anchor_kind = frame.common_anchor_kind;
  if (frame.corner_count > 0)
    s.corners = CornerSummary{frame.corner_radius_state != CornerRadiusState::Mixed,
                              frame.corner_radius_state == CornerRadiusState::Mixed ? 0.0f : frame.corner_radius,
                              frame.corner_count, frame.common_corner_style};
  for (const PanelSymbolRow& row : frame.symbols) s.symbols.push_back({row.id, row.name, row.instances});
  if (frame.selected_symbol)
    for (const SymbolSummary& symbol : s.symbols)
      if (symbol.id == frame.selected_symbol->id) s.selected_instance = symbol;
  s.tool_groups = frame.tool_group_list;
  s.bounds = frame.selection_bounds;
  s.selected_objects = frame.object_count;
  s.aligned_items = frame.object_count + movable_chosen_raster_layer_count(app);
  s.advanceable_paths = frame.advanceable_paths;
  s.has_object_selection = frame.object_count > 0;
  s.group_selected = frame.group_selected;
  s.linked_clone_selected = frame.linked_clone;
  s.compound_selected = frame.selection_summary.has_compound_path;
  if (const auto& geometry = frame.single_object_geometry) describe_live_object(s, geometry->live);
  // The heading: the count for several, the name of the one, else the words for its kind.
  if (frame.object_count == 1 && frame.title && !frame.title->empty()) s.selection_name = *frame.title;
  if (frame.object_count > 0)
    s.description = frame.object_count == 1
                        ? std::string(tr(frame.group_selected ? "vpanel.describe.group" : "vpanel.describe.one"))
                        : tr_args("vpanel.describe.many", {{"count", std::to_string(frame.object_count)}});
  if (const auto& g = frame.group_composite)
    s.group = GroupSummary{g->count, g->opacity, g->blend, g->isolation, g->clip_mode, g->clip_group};
  s.opacity = frame.displayed_opacity;
  VectorPanelsState& state = vector_panels_state(app);
  if (frame.title) {
    // The Fill, Stroke and Opacity rows show the selection's first object, and the mixed names
    // what differs from it, as the other vector panels do.
    s.mixed = frame.mixed_properties;
    if (const AppearanceItem* row = first_row(frame.appearance, AppearanceRowKind::Stroke))
      describe_stroke(s.stroke, *row, row->paint);
    else
      s.stroke.present = false;
    if (const AppearanceItem* row = shown_row(frame.appearance, AppearanceRowKind::Fill))
      describe_fill(s.fill, row->paint, row->visible);
    else
      s.fill.shown = false;
  } else if (!s.has_object_selection) {
    // With nothing selected the stroke rows show, and edit, the stroke new shapes take.
    const VectorPaintDefaults& d = app_paint_defaults(app);
    describe_stroke(s.stroke, d.stroke_style, d.stroke);
    s.stroke.width = d.stroke_width;
    describe_fill(s.fill, d.fill, true);
  } else {
    // Selected groups with no shown object in them: there is no paint to show.
    s.mixed = frame.mixed_properties;
    s.stroke.present = false;
    s.fill.shown = false;
  }
  add_text_sections(app, frame, s);
  s.align_reference = state.align_reference;
  s.exact_gap = state.exact_gap;
  s.gap = state.gap;
  s.reference_point = state.reference_point;
  s.constrain_proportions = state.constrain_proportions;
  s.commands = frame.selection_summary;
  s.active_tool = app_tool_settings(app).active;
  s.grid_shown = app.settings.grid_on.value_or(false);
  s.smart_guides = app.settings.smart_guides.value_or(true);
  s.rulers_shown = app.settings.vector_rulers.value_or(false);
  s.outline_view = app.vector_tools && app.vector_tools->outline_view;
  s.scale_strokes = app.vector_tools && app.vector_tools->scale_strokes;
  const SnapOptions snap = app.settings.vector_snap.value_or(SnapOptions{});
  s.snap_targets = {snap.anchors, snap.guides, snap.grid, snap.edges};
  s.smart_guides_key = shortcut_label(app_bindings(app), CommandId::named(CommandTag::toggle_smart_guides));
  s.rulers_key = shortcut_label(app_bindings(app), command_for_vector_id("vector.rulers"));
  s.command_chord = [&bindings = app_bindings(app)](std::string_view id) {
    return menu_chord_label(bindings, command_for_vector_id(id));
  };
  if (app.live) {
    const LoadedDocument& doc = app.live->content;
    s.canvas_width = doc.width;
    s.canvas_height = doc.height;
    s.resolution = doc.dpi;
    // The record the save writes, not the layers' copy, which only follows the edits.
    s.artboards = document_artboard_count(app);
    s.active_artboard = active_artboard_rect(app).has_value();
    if (s.artboards > 0) s.artboard_picker = [&app](std::vector<AppAction>& actions) { artboards_picker_body(app, actions); };
    if (app_document_mode(app) == DocumentMode::Vector) {
      s.page = page_state_of(*app.live);
    }
  }
  return s;
}

// The Document section asks for a print resolution; the Image Size command sets it without
// touching the pixels.
void route_print_resolution(const DocumentsPart& app, std::vector<AppAction>& actions, std::size_t from) {
  if (!app.live) return;
  for (std::size_t i = from; i < actions.size(); ++i) {
    if (actions[i].tag != T::ApplyImageSize) continue;
    const auto* record = actions[i].get<RecordPayload>();
    const auto* request = record ? record->get<PrintResolutionRequest>() : nullptr;
    if (!request) continue;
    actions[i] = make_action<T::ApplyImageSize>(
        RecordPayload::of(ApplyImageSize{false, app.live->content.width, app.live->content.height, request->dpi}));
  }
}

std::vector<std::pair<std::uint8_t, std::string>> vector_tool_keys(AppCore& app) {
  std::vector<std::pair<std::uint8_t, std::string>> keys;
  const BindingList& bindings = app_bindings(app);
  for (const VectorCommandRow& row : vector_command_rows()) {
    if (row.category != "Tools" || row.tag != T::SelectTool) continue;
    if (auto label = menu_chord_label(bindings, command_for_vector_id(row.id))) keys.emplace_back(row.bytes[0], std::move(*label));
  }
  return keys;
}

bool vector_panel_body(App& app, const VectorPanelState& frame, PanelTab tab, std::vector<AppAction>& actions) {
  switch (tab) {
    case PanelTab::GProperties: {
      const std::size_t from = actions.size();
      const ObjectPropertiesSummary summary = build_object_properties_summary(app, frame);
      // A held text field or slider of the last frame let go: its undo step is complete.
      if (summary.text_character && !ImGui::IsAnyItemActive()) end_text_panel_run(app);
      properties_panel(summary, ui_host_context(app), actions);
      route_print_resolution(app, actions, from);
      return true;
    }
    case PanelTab::GStroke: stroke_panel(build_object_properties_summary(app, frame), actions, ui_host_context(app)); return true;
    case PanelTab::GAlign: align_distribute_section(build_object_properties_summary(app, frame), ui_host_context(app), actions); return true;
    case PanelTab::GLayers: {
      // The rows in sight take their pictures as they are drawn: the summary's rows, shared
      // between frames, are neither copied nor read whole for them.
      objects_panel(build_object_properties_summary(app, frame), ui_host_context(app), actions,
                    [&app](std::uint64_t id) { return object_thumbnail_texture(app, id); },
                    [&app](std::uint64_t id) { want_object_thumbnail_near(app, id); });
      return true;
    }
    case PanelTab::GPathfinder: path_panel(build_object_properties_summary(app, frame), ui_host_context(app), actions); return true;
    case PanelTab::GTools: {
      ObjectPropertiesSummary summary = build_object_properties_summary(app, frame);
      summary.tool_keys = frame.tool_shortcuts;
      tools_panel(summary, ui_host_context(app), actions);
      return true;
    }
    case PanelTab::GSymbols: symbols_panel(build_object_properties_summary(app, frame), actions); return true;
    case PanelTab::GAdvanced: {
      const ObjectPropertiesSummary s = build_object_properties_summary(app, frame);
      advanced_objects_panel(AdvancedObjectsView{s.advanceable_paths, s.advanced}, actions);
      return true;
    }
    default: return false;
  }
}

void register_vector_panel_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  // The Tools tab's arrangement: the strip is rebuilt from the names (unknown and repeated
  // tools dropped, missing ones added to their default groups) and the settings saved.
  r.add(action_owner(T::SetVectorToolLayout), T::SetVectorToolLayout, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* groups = record ? record->get<ToolGroups>() : nullptr;
    MainUi* ui = ui_host_main_ui(*a);
    if (!groups || !ui) return;
    ToolStripLayout layout;
    for (const std::vector<std::uint8_t>& g : *groups) layout.emplace_back(g.begin(), g.end());
    ui->strips.vector = restore_vector_tool_layout(tool_strip_groups_to_names(layout));
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  // A Vector Workspaces pick lays the Vector dock out as its preset (in Vector mode only);
  // the settings are saved either way.
  r.add(action_owner(T::ApplyVectorWorkspace), T::ApplyVectorWorkspace, [a](AppAction&& action) {
    const auto* preset = action.get<std::uint8_t>();
    MainUi* ui = ui_host_main_ui(*a);
    if (!preset || *preset > 2 || !ui) return;
    apply_vector_workspace_preset(ui->docks, *preset);
    save_settings_or_notify(*a);
    request_app_redraw(*a);
  });
  // A right click on an Objects row: the canvas's object menu opens at the pointer, after the
  // row's own selection step has run.
  r.add(action_owner(T::OpenObjectContextMenu), T::OpenObjectContextMenu, [a](AppAction&&) {
    if (MainUi* ui = ui_host_main_ui(*a); ui && a->live) ui->menus.request_context_menu();
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SetPageColor), T::SetPageColor, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* request = record ? record->get<PageColorRequest>() : nullptr) {
      if (set_document_page_color(*a, request->rgb, request->merge)) request_app_redraw(*a);
    }
  });
  r.add(action_owner(T::RenameObject), T::RenameObject, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* request = record ? record->get<ObjectRenameRequest>() : nullptr; request && a->live)
      rename_object(*a, request->id, request->name);
  });
  r.add(action_owner(T::FoldPaperLayer), T::FoldPaperLayer, [a](AppAction&&) { (void)fold_paper_layer(*a); });
  // The Page section's eye: the Paper layer shown or hidden as the layers panel's eye does it,
  // one undo step; without a Paper layer the page colour has no layer to hide.
  r.add(action_owner(T::TogglePageColorVisible), T::TogglePageColorVisible, [a](AppAction&&) {
    if (!a->live || a->live->content.layers_state.layers.empty() ||
        !is_paper_layer(a->live->content.layers_state.layers.front()))
      return;
    run_app_action(*a, make_action<T::ToggleLayerVisibility>(std::uint64_t{0}));
  });
  r.add(action_owner(T::SetLiveShape), T::SetLiveShape, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* shape = record ? record->get<LiveShape>() : nullptr) (void)set_live_shape_of_selection(*a, *shape);
  });
  r.add(action_owner(T::SetCornerStyle), T::SetCornerStyle, [a](AppAction&& action) {
    const auto* style = action.get<std::uint8_t>();
    if (style && *style <= std::uint8_t(CornerStyle::Inverted)) (void)set_selected_corner_style(*a, CornerStyle(*style));
  });
  r.add(action_owner(T::SetCornerRadius), T::SetCornerRadius, [a](AppAction&& action) {
    if (const auto* radius = action.get<float>()) (void)set_selected_corner_radius(*a, *radius);
  });
  r.add(action_owner(T::AlignAnchors), T::AlignAnchors, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* request = record ? record->get<AnchorAlignRequest>() : nullptr)
      (void)align_selected_anchors(*a, request->mode);
  });
  r.add(action_owner(T::PlaceAnchors), T::PlaceAnchors, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* placed = record ? record->get<std::vector<AnchorPosition>>() : nullptr)
      (void)place_selected_anchors(*a, *placed);
  });
  r.add(action_owner(T::SetAlignReference), T::SetAlignReference, [a](AppAction&& action) {
    const auto* ref = action.get<std::uint8_t>();
    if (!ref || *ref > 4) return;
    vector_panels_state(*a).align_reference = *ref;
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SetDistributeSpacing), T::SetDistributeSpacing, [a](AppAction&& action) {
    const auto* p = action.get<payload::U32F32>();
    if (!p) return;
    VectorPanelsState& s = vector_panels_state(*a);
    s.exact_gap = p->a != 0;
    s.gap = std::isfinite(p->b) ? std::max(p->b, 0.0f) : 0.0f;
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SetReferencePoint), T::SetReferencePoint, [a](AppAction&& action) {
    if (const auto* p = action.get<std::uint8_t>()) vector_panels_state(*a).reference_point = std::min<std::uint8_t>(*p, 8);
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SetConstrainProportions), T::SetConstrainProportions, [a](AppAction&& action) {
    if (const auto* p = action.get<std::uint8_t>()) vector_panels_state(*a).constrain_proportions = *p != 0;
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SetObjectTransformField), T::SetObjectTransformField, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U32F32>()) set_object_transform_field(*a, p->a, p->b);
  });
  // A breadcrumb button: the groups past the depth are left; the selection empties either way.
  r.add(action_owner(T::SetIsolationDepth), T::SetIsolationDepth, [a](AppAction&& action) {
    const auto* depth = action.get<std::uint64_t>();
    if (!depth || !a->live || !a->live->content.undo_history) return;
    std::vector<std::uint64_t>& path = a->live->content.undo_history->isolation_path;
    if (*depth <= path.size()) path.resize(*depth);
    set_object_selection(*a, {});
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  });
  r.add(action_owner(T::SelectClipGroupContents), T::SelectClipGroupContents, [a](AppAction&& action) {
    if (const auto* id = action.get<std::uint64_t>()) select_clip_group_contents(*a, *id);
  });
  // Stops a running export of the export sets; it then publishes nothing and says so.
  r.add(action_owner(T::CancelExportSets), T::CancelExportSets, [a](AppAction&&) { cancel_export_sets(*a); });
  r.add(action_owner(T::SelectObjectRows), T::SelectObjectRows, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U64U8>()) select_object_row(*a, p->a, p->b != 0);
  });
  // The width new shapes take changes first; the selection then follows.
  r.add(action_owner(T::SetStrokeWidth), T::SetStrokeWidth, [a](AppAction&& action) {
    const auto* w = action.get<float>();
    if (!w || !std::isfinite(*w)) return;
    if (apply_paint_default_action(app_paint_defaults(*a), action, a->main_color)) request_app_redraw(*a);
    const float width = std::clamp(*w, 0.0f, kStrokeWidthMax);
    const AppearanceItem stroke = default_stroke_row(clone_paint(app_paint_defaults(*a).stroke));
    (void)edit_selection_stroke(*a, 8, false, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) {
      set_stroke_width_selected(nodes, ids, width, stroke);
    });
  });
  // A stroke detail edits the first stroke row of the selected objects, or, with nothing
  // selected, the stroke new shapes take.
  // Edits of one kind held within 0.9 s (a slider dragged) are one undo step.
  auto stroke_detail = [a](std::uint8_t kind, const SelectionStrokeEdit& selected,
                           const std::function<void(AppearanceItem&)>& style, bool separate = false) {
    if (a->live && !object_selection(*a).ids.empty()) {
      (void)edit_selection_stroke(*a, kind, separate, selected);
      return;
    }
    style(app_paint_defaults(*a).stroke_style);
    request_app_redraw(*a);
  };
  auto byte_edit = [stroke_detail](std::uint8_t kind,
                                   void (*edit)(VectorNodeList&, std::span<const std::uint64_t>, std::uint8_t),
                                   std::uint8_t AppearanceItem::*field) {
    return [stroke_detail, kind, edit, field](AppAction&& action) {
      const auto* v = action.get<std::uint8_t>();
      if (!v || *v > 2) return;
      stroke_detail(kind, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { edit(nodes, ids, *v); },
                    [&](AppearanceItem& row) { row.*field = *v; });
    };
  };
  r.add(action_owner(T::SetStrokeCap), T::SetStrokeCap, byte_edit(9, set_stroke_cap_selected, &AppearanceItem::cap));
  r.add(action_owner(T::SetStrokeJoin), T::SetStrokeJoin,
        byte_edit(10, set_stroke_join_selected, &AppearanceItem::join));
  r.add(action_owner(T::SetStrokeAlign), T::SetStrokeAlign,
        byte_edit(11, set_stroke_align_selected, &AppearanceItem::align));
  // How far a miter join may reach before it is cut to a bevel: 1 to 100 times the width.
  r.add(action_owner(T::SetStrokeMiterLimit), T::SetStrokeMiterLimit, [stroke_detail](AppAction&& action) {
    const auto* limit = action.get<float>();
    if (!limit || !std::isfinite(*limit)) return;
    const float clamped = std::clamp(*limit, 1.0f, 100.0f);
    stroke_detail(14, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { set_stroke_miter_limit_selected(nodes, ids, clamped); },
                  [&](AppearanceItem& row) { row.miter_limit = clamped; });
  });
  r.add(action_owner(T::SetStrokeDash), T::SetStrokeDash, [stroke_detail](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* dash = record ? record->get<std::vector<float>>() : nullptr;
    if (!dash) return;
    stroke_detail(12, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { set_stroke_dash_selected(nodes, ids, *dash); },
                  [&](AppearanceItem& row) { row.dash = *dash; });
  });
  r.add(action_owner(T::SetWidthProfile), T::SetWidthProfile, [stroke_detail](AppAction&& action) {
    const auto* preset = action.get<std::uint8_t>();
    if (!preset || (*preset > 4 && *preset != 255)) return;
    // A new preset is a step of its own.
    stroke_detail(15, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { set_width_preset_selected(nodes, ids, *preset); },
                  [&](AppearanceItem& row) { set_width_profile_preset(WidthProfilePreset(*preset), row); }, true);
  });
  r.add(action_owner(T::SetWidthProfileTaper), T::SetWidthProfileTaper, [stroke_detail](AppAction&& action) {
    const auto* taper = action.get<float>();
    if (!taper) return;
    stroke_detail(15, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { set_width_taper_selected(nodes, ids, *taper); },
                  [&](AppearanceItem& row) { set_width_profile_taper(row, *taper); });
  });
  r.add(action_owner(T::SetStrokeDashOffset), T::SetStrokeDashOffset, [stroke_detail](AppAction&& action) {
    const auto* offset = action.get<float>();
    if (!offset) return;
    // An offset that is not a number starts the dashes at the path's start.
    const float clamped = std::isfinite(*offset) ? std::clamp(*offset, -10000.0f, 10000.0f) : 0.0f;
    stroke_detail(12, [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) { set_dash_offset_selected(nodes, ids, clamped); },
                  [&](AppearanceItem& row) { row.dash_offset = clamped; });
  });
  r.add(action_owner(T::SetGroupOpacity), T::SetGroupOpacity, [a](AppAction&& action) {
    const auto* v = action.get<float>();
    if (!v || !std::isfinite(*v)) return;
    const float opacity = std::clamp(*v, 0.0f, 1.0f);
    (void)edit_selected_groups(*a, [&](VectorNodeList& nodes, std::uint64_t id) {
      return set_group_opacity_by_id(nodes, id, opacity);
    });
  });
  r.add(action_owner(T::SetGroupBlendMode), T::SetGroupBlendMode, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v || *v >= kBlendModeCount ||
        *v == static_cast<std::uint8_t>(BlendMode::PassThrough))
      return;
    (void)edit_selected_groups(*a, [&](VectorNodeList& nodes, std::uint64_t id) {
      return set_group_blend_by_id(nodes, id, static_cast<BlendMode>(*v));
    });
  });
  r.add(action_owner(T::SetGroupIsolated), T::SetGroupIsolated, [a](AppAction&& action) {
    const auto* v = action.get<std::uint8_t>();
    if (!v) return;
    (void)edit_selected_groups(*a, [&](VectorNodeList& nodes, std::uint64_t id) {
      return set_group_isolate_by_id(nodes, id, *v != 0);
    });
  });
  for (const bool start : {true, false}) {
    const ActionTag tag = start ? T::SetStrokeStartMarker : T::SetStrokeEndMarker;
    r.add(action_owner(tag), tag, [stroke_detail, start](AppAction&& action) {
      const auto* p = action.get<payload::U8x2>();
      if (!p || p->b > 5 || (p->a != 0 && p->b == 0)) return;
      const std::optional<std::uint64_t> marker = p->a != 0 ? std::optional<std::uint64_t>(p->b) : std::nullopt;
      stroke_detail(
          13,
          [&](VectorNodeList& nodes, std::span<const std::uint64_t> ids) {
            if (start) set_start_arrow_selected(nodes, ids, marker);
            else set_end_arrow_selected(nodes, ids, marker);
          },
          [&](AppearanceItem& row) { (start ? row.start_marker : row.end_marker) = marker; });
    });
  }
}

}  // namespace quoril
