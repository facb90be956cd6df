#include "app/panels/vector_panel_state.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/panels/appearance_host.h"
#include "app/panels/artboards_host.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/vector_selection_outlines.h"
#include "app/panels/workspace_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/artboard_tool_host.h"
#include "app/canvas/layer_trees_key.h"
#include "app/tools/lifted_object.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "app/panels/vector_panel_commands.h"
#include "edit/undo_history.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/localisation.h"
#include "ui/main_ui.h"
#include "ui/tools/tool_settings.h"
#include "vector/appearance_summary.h"
#include "vector/geometry/node_bounds.h"
#include "vector/commands/advanced_commands.h"
#include "vector/commands/symbol_bounds.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/object_picks.h"
#include "vector/object_commands.h"
#include "vector/selection_edits.h"
#include "vector/symbol_commands.h"
#include "vector/text_layouts.h"
#include "vector/tree_walk.h"
#include "app/workspace_state.h"

namespace quoril {

namespace {

// The visible, unlocked objects a selected node stands for: itself, or a group's contents.
void gather_leaves(const VectorNode& node, std::vector<const VectorObject*>& out) {
  if (node.hidden() || node.locked()) return;
  if (const VectorObject* o = node.object()) return out.push_back(o);
  for (const VectorNodeRef& child : node.group()->children) gather_leaves(*child, out);
}

struct ScopedSelection {
  std::vector<const VectorNode*> nodes;
  std::vector<std::size_t> layer_of;  // the graphic layer index of each node
  VectorNodeRef lifted;               // holds the lifted object while it stands for the selection
  VectorPoint lifted_offset{};        // how far the move carries `lifted` yet
  bool lifted_holds_text = true;      // false when `lifted` is known to hold no text
};

// `box` moved by `offset`.
std::optional<BoundsRect> shifted_bounds(std::optional<BoundsRect> box, VectorPoint offset) {
  if (box) *box = {(*box)[0] + offset[0], (*box)[1] + offset[1], (*box)[2] + offset[0], (*box)[3] + offset[1]};
  return box;
}

// The selected nodes found in the reachable layers' trees, in layer and tree order.
void collect_selection_nodes(const DocumentLayers& doc, const std::set<std::uint64_t>& ids, ScopedSelection& s) {
  if (!ids.empty())
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
      if (!doc.layers[i].graphic || !object_layer_reachable(doc, i)) continue;
      collect_scoped_nodes(doc.layers[i].graphic->nodes, ids, s.nodes);
      s.layer_of.resize(s.nodes.size(), i);
    }
}

// A held move takes its object off the tree: it stands for the selection where the drag has it.
void stand_in_lifted_object(const ToolsPart& app, const DocumentLayers& doc, ScopedSelection& s) {
  if (!s.nodes.empty()) return;
  if (auto moved = lifted_node_in_document_space(app)) {
    s.lifted = std::move(*moved);
    s.nodes.push_back(s.lifted.get());
    s.layer_of.push_back(doc.active_layer);
  }
}

ScopedSelection scoped_selection(const ToolsPart& app, const DocumentLayers& doc, const std::set<std::uint64_t>& ids) {
  ScopedSelection s;
  collect_selection_nodes(doc, ids, s);
  stand_in_lifted_object(app, doc, s);
  return s;
}

void unite_bounds(std::optional<BoundsRect>& into, const std::optional<BoundsRect>& box) {
  if (!box) return;
  if (!into) into = *box;
  BoundsRect& b = *into;
  b = {std::min(b[0], (*box)[0]), std::min(b[1], (*box)[1]), std::max(b[2], (*box)[2]), std::max(b[3], (*box)[3])};
}

// The layer-space box of the nodes the scoped selection takes from one layer: the shown,
// unlocked selected nodes at any depth, through their groups' transforms. Trees come from
// files: the walk keeps its own stack.
std::optional<BoundsRect> layer_selection_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  std::optional<BoundsRect> out;
  std::vector<std::pair<const VectorNode*, VectorTransform>> stack;
  auto push = [&stack](const VectorNodeList& list, const VectorTransform& t) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) stack.emplace_back(it->get(), t);
  };
  push(nodes, kIdentityTransform);
  while (!stack.empty()) {
    const auto [n, t] = stack.back();
    stack.pop_back();
    if (n->hidden() || n->locked()) continue;
    if (ids.contains(n->id())) unite_bounds(out, exact_node_bounds(*n, t));
    else if (const VectorGroup* g = n->group()) push(g->children, compose_transforms(t, g->transform));
  }
  return out;
}

std::optional<BoundsRect> scoped_selection_bounds(const DocumentLayers& doc, const ScopedSelection& s,
                                                  const std::set<std::uint64_t>& ids) {
  if (s.lifted) return shifted_bounds(nodes_bounds({s.lifted}, {s.lifted->id()}), s.lifted_offset);
  std::optional<BoundsRect> out;
  for (std::size_t i : std::set<std::size_t>(s.layer_of.begin(), s.layer_of.end()))
    unite_bounds(out, layer_selection_bounds(doc.layers[i].graphic->nodes, ids));
  return out;
}

std::string node_name(const VectorNode& n) { return n.group() ? n.group()->name : n.object()->name; }

// The name of the first selected id: the lifted object's, a leaf's of any graphic layer, a
// group's, else the words for the contents of an entered group.
// The name of the object or group of the id in the layers' trees; none when neither holds it.
std::optional<std::string> tree_node_name(const DocumentLayers& doc, std::uint64_t id) {
  for (const Layer& layer : doc.layers)
    if (layer.graphic)
      if (const VectorObject* o = find_object_by_id(layer.graphic->nodes, id)) return o->name;
  for (const Layer& layer : doc.layers)
    if (layer.graphic)
      if (const VectorGroup* g = find_group_by_id(layer.graphic->nodes, id)) return g->name;
  return std::nullopt;
}

void describe_groups(VectorPanelState& out, const std::vector<const VectorNode*>& nodes) {
  std::vector<const VectorGroup*> groups;
  for (const VectorNode* n : nodes)
    if (const VectorGroup* g = n->group()) groups.push_back(g);
  out.group_selected = !groups.empty();
  if (groups.empty()) return;
  const VectorGroup& first = *groups.front();
  out.group_composite = PanelGroupComposite{first.opacity, first.isolate, static_cast<std::uint8_t>(first.clip_mode),
                                            static_cast<std::uint8_t>(first.blend), groups.size(),
                                            std::ranges::any_of(groups, [](const VectorGroup* g) { return g->clip; })};
  auto differs = [&](const char* name, auto field) {
    if (std::ranges::any_of(groups, [&](const VectorGroup* g) { return field(*g) != field(first); }))
      out.mixed_properties.emplace_back(name);
  };
  differs("Group opacity", [](const VectorGroup& g) { return g.opacity; });
  differs("Group blend", [](const VectorGroup& g) { return g.blend; });
  differs("Group isolation", [](const VectorGroup& g) { return g.isolate; });
  differs("Clip mode", [](const VectorGroup& g) { return g.clip_mode; });
}

void describe_anchors(VectorPanelState& out, const DocumentLayers& doc, const ObjectSelection& selection,
                      std::span<const SelectedAnchorEntry> corner_widgets, const std::optional<LiftedPlace>& lifted) {
  std::optional<std::uint8_t> kind;
  bool same = true;
  bool first = true;
  if (selection.ids.empty() && selection.anchors.empty()) return;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!doc.layers[i].graphic) continue;
    // One index of the tree serves every lookup of this layer.
    VectorNodeIndex index = index_nodes_by_id(doc.layers[i].graphic->nodes);
    // A held move keeps its object or group off the layer; the anchors and corners of what it
    // holds are still selected.
    if (lifted && lifted->node && lifted->layer_id == doc.layers[i].id) index.merge(index_nodes_by_id({lifted->node}));
    auto object = [&index](std::uint64_t id) -> const VectorObject* {
      const auto it = index.find(id);
      return it != index.end() ? it->second->object() : nullptr;
    };
    for (const SelectedAnchorEntry& e : selection.anchors) {
      const VectorObject* o = object(e.object_id);
      if (!o || e.subpath >= o->subpaths.size() || e.anchor >= o->subpaths[e.subpath].anchors.size()) continue;
      ++out.selected_anchor_count;
      const auto k = static_cast<std::uint8_t>(o->subpaths[e.subpath].anchors[e.anchor].kind);
      if (kind && *kind != k) same = false;
      kind = k;
    }
    if (!object_layer_reachable(doc, i)) continue;
    for (AnchorPosition& p : selected_anchor_positions(doc.layers[i].graphic->nodes, selection.anchors))
      out.anchor_points.push_back(std::move(p));
    for (const SelectedAnchorEntry& t : corner_targets(index, selection, corner_widgets)) {
      const Anchor& a = object(t.object_id)->subpaths[t.subpath].anchors[t.anchor];
      const auto style = static_cast<std::uint8_t>(a.corner_style);
      ++out.corner_count;
      if (first) {
        out.corner_radius_state = CornerRadiusState::Uniform;
        out.corner_radius = a.corner_radius;
        out.common_corner_style = style;
        first = false;
        continue;
      }
      if (!(std::fabs(a.corner_radius - out.corner_radius) < 0.001f)) out.corner_radius_state = CornerRadiusState::Mixed;
      if (style != out.common_corner_style) out.common_corner_style = 255;
    }
  }
  out.common_anchor_kind = kind && same ? *kind : 255;
}

// The document's symbols with their instances in every layer's tree.
void describe_symbol_rows(VectorPanelState& out, const DocumentLayers& doc) {
  for (const auto& symbol : doc.symbols) {
    if (!symbol) continue;
    PanelSymbolRow row{symbol->name, symbol->id, 0, symbol_definition_bounds(doc.symbols, symbol->id)};
    for (const Layer& layer : doc.layers)
      if (layer.graphic) row.instances += count_symbol_instances(layer.graphic->nodes, symbol->id);
    out.symbols.push_back(std::move(row));
  }
}

// The symbol of the first selected instance, among the rows.
void describe_selected_symbol(VectorPanelState& out, const std::vector<const VectorNode*>& nodes) {
  for (const VectorNode* n : nodes)
    if (const VectorGroup* g = n->group(); g && g->symbol) {
      for (const PanelSymbolRow& row : out.symbols)
        if (row.id == *g->symbol) out.selected_symbol = PanelNamedId{row.id, row.name};
      break;
    }
}

void describe_clone(VectorPanelState& out, const DocumentLayers& doc, const std::vector<const VectorNode*>& nodes) {
  for (const VectorNode* n : nodes) {
    const VectorObject* o = n->object();
    const auto* clone = o && o->live ? std::get_if<LiveClone>(&*o->live) : nullptr;
    if (!clone) continue;
    out.linked_clone = true;
    for (const Layer& layer : doc.layers)
      if (layer.graphic)
        if (const VectorObject* source = find_object_by_id(layer.graphic->nodes, clone->source_id)) {
          out.linked_clone_source = source->name;
          return;
        }
    out.linked_clone_source = std::string(tr("vpanel.objects.deleted_object"));
    return;
  }
}

// The first selected text (as the summary found it) by id with its own fill colour, and
// whether any selected text was not all placed.
void describe_typography_source(VectorPanelState& out, const std::vector<const VectorNode*>& nodes) {
  std::vector<const VectorObject*> leaves;
  for (const VectorNode* n : nodes) gather_leaves(*n, leaves);
  bool first = true;
  for (const VectorObject* o : leaves) {
    const LiveText* text = o->live ? std::get_if<LiveText>(&*o->live) : nullptr;
    if (!text) continue;
    out.typography_overflow = out.typography_overflow || text->overflow;
    if (!first) continue;
    first = false;
    out.typography_object = o->id;
    for (const AppearanceItem& row : o->appearance.rows)
      if (const auto* solid = std::get_if<SolidPaint>(&row.paint); solid && row.kind == AppearanceRowKind::Fill) {
        out.typography_fill = std::array<std::uint8_t, 3>{solid->rgba[0], solid->rgba[1], solid->rgba[2]};
        break;
      }
  }
}

void describe_overlay(VectorPanelState& out, ToolsPart& app) {
  const bool artboard_tool = app_tool_settings(app).active == tool::kArtboard;
  if (!out.deliverables.show_outlines && !artboard_tool) return;
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  // The artboard the Artboard tool is moving or resizing sits where the drag has it.
  const auto dragged = artboard_drag_preview(app);
  for (const Artboard& a : out.deliverables.artboards) {
    const ArtboardRect& r = dragged && dragged->first == a.id ? dragged->second : a.rect;
    PanelArtboardOverlay entry{a.name, r, {}, {}, out.deliverables.active == a.id};
    const std::array<std::array<float, 2>, 4> corners{{{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto q = mapping->to_window(corners[i][0], corners[i][1]);
      entry.screen_corners[i] = {float(q[0]), float(q[1])};
    }
    auto& box = entry.screen_rect;
    box = {entry.screen_corners[0][0], entry.screen_corners[0][1], entry.screen_corners[0][0], entry.screen_corners[0][1]};
    for (const auto& c : entry.screen_corners)
      box = {std::min(box[0], c[0]), std::min(box[1], c[1]), std::max(box[2], c[0]), std::max(box[3], c[1])};
    out.artboard_overlay.push_back(std::move(entry));
  }
}

// Each selected text's frame, layer by layer, through its own and its groups' transforms and
// then the view.
void describe_text_frames(VectorPanelState& out, CanvasPart& app, const DocumentLayers& doc, const ScopedSelection& s) {
  const auto mapping = view_mapping(app);
  if (!mapping || (s.lifted && !s.lifted_holds_text)) return;
  std::unordered_set<const VectorObject*> texts;
  std::vector<const VectorObject*> leaves;
  for (const VectorNode* n : s.nodes) gather_leaves(*n, leaves);
  for (const VectorObject* o : leaves)
    if (o->live && std::holds_alternative<LiveText>(*o->live)) texts.insert(o);
  if (texts.empty()) return;
  auto frame = [&](const VectorObject& o, const VectorTransform& world) {
    // Each text once, though nested selected groups reach it twice.
    if (!texts.erase(&o)) return;
    const LiveText& text = std::get<LiveText>(*o.live);
    PanelTextFrame f{{}, static_cast<std::uint8_t>(text.layout)};
    auto put = [&](VectorPoint p) {
      p = apply_transform(world, p);
      const auto w = mapping->to_window(p[0], p[1]);
      f.points.push_back({float(w[0]), float(w[1])});
    };
    if (text.layout == TextLayoutKind::Area)
      for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{text.width, 0}, VectorPoint{text.width, text.height},
                            VectorPoint{0, text.height}, VectorPoint{0, 0}})
        put(p);
    else if (text.layout == TextLayoutKind::OnPath)
      for (std::size_t i = 0; i < std::min(text.baseline.size(), kPanelTextFramePoints); ++i) put(text.baseline[i]);
    else if (text.text.empty())
      put({0, 0});
    out.text_frames.push_back(std::move(f));
  };
  if (s.lifted) {
    const VectorTransform move{1, 0, 0, 1, s.lifted_offset[0], s.lifted_offset[1]};
    return visit_leaves_with_transform(
        {s.lifted}, [&](const VectorObject& o, const VectorTransform& world) { frame(o, compose_transforms(move, world)); });
  }
  for (std::size_t i : std::set<std::size_t>(s.layer_of.begin(), s.layer_of.end()))
    visit_leaves_with_transform(doc.layers[i].graphic->nodes, frame);
}

void describe_text_editing(VectorPanelState& out, const ToolsPart& app) {
  auto edit = text_edit_point(app);
  const auto mapping = edit ? view_mapping(app) : std::nullopt;
  if (!mapping) return;
  const auto w = mapping->to_window(edit->canvas[0], edit->canvas[1]);
  out.text_editing = PanelTextEditing{std::move(edit->text), {float(w[0]), float(w[1])}, edit->range_selected};
}

// What a frame's record reads of the document's trees for the selection, kept while neither
// the trees nor the selection change: a drag of one object then walks no tree of a large
// document frame after frame. Trees are immutable records, so a tree still alive at the same
// address is the same tree; the record holds them weakly and keeps no closed document alive.
struct SelectionWalks {
  // The key: each layer's tree and whether the selection reaches it, the active layer (the
  // single object's live shape is read only on it) and the symbol definitions.
  LayerTreesKey trees;
  std::vector<bool> reachable;
  std::size_t active_layer = 0;
  std::vector<std::weak_ptr<const SymbolDefinition>> symbols;
  std::vector<const SymbolDefinition*> symbol_addresses;
  ObjectSelection selection;
  std::vector<SelectedAnchorEntry> corner_widgets;
  const VectorNode* lifted = nullptr;
  std::weak_ptr<const VectorNode> lifted_ref;
  std::uint64_t lifted_layer = 0;
  bool valid = false;
  // A held move's node where it was lifted, with its box and, unless it holds text (whose
  // sizes compare through the fonts, which may still arrive), its appearance summary: each
  // frame of the move shifts the box by the move's delta instead of measuring every path the
  // node holds again. The isolation path places the node, so it keys it too.
  struct Held {
    std::vector<std::uint64_t> isolation;
    VectorNodeRef node;
    std::optional<BoundsRect> bounds;
    std::optional<AppearanceSummary> summary;
    bool holds_text = false;
  };
  std::optional<Held> held;
  // What the walks found.
  ScopedSelection found;
  std::optional<BoundsRect> bounds;
  const VectorObject* single_object = nullptr;
  std::optional<std::string> first_name;  // the first selected id's name in the trees
  // The selected anchors, the symbol rows and a selected clone's source.
  VectorPanelState described;

  bool same_as(const DocumentLayers& doc, const ObjectSelection& s, std::span<const SelectedAnchorEntry> corners,
               const std::optional<LiftedPlace>& place) const {
    if (!valid || active_layer != doc.active_layer || !trees.same(doc)) return false;
    if (lifted != (place ? place->node.get() : nullptr) || lifted_layer != (place ? place->layer_id : 0)) return false;
    if (lifted && lifted_ref.expired()) return false;
    if (selection.layer != s.layer || selection.ids != s.ids || selection.anchors != s.anchors ||
        selection.anchor_parts != s.anchor_parts || !std::ranges::equal(corner_widgets, corners))
      return false;
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
      if (reachable[i] != (doc.layers[i].graphic && object_layer_reachable(doc, i))) return false;
    if (symbol_addresses.size() != doc.symbols.size()) return false;
    for (std::size_t i = 0; i < symbol_addresses.size(); ++i)
      if (symbol_addresses[i] != doc.symbols[i].get() || (symbol_addresses[i] && symbols[i].expired())) return false;
    return true;
  }
};

SelectionWalks& selection_walks(SelectionPart& app, const DocumentLayers& doc, const ObjectSelection& selection,
                                std::span<const SelectedAnchorEntry> corners, const std::optional<LiftedPlace>& place) {
  SelectionWalks& walks = SelectionWalkCaches::record<SelectionWalks>(app.selection_walks->panel_walks);
  if (walks.same_as(doc, selection, corners, place)) return walks;
  walks = SelectionWalks{};
  walks.trees.take(doc);
  walks.active_layer = doc.active_layer;
  for (const auto& symbol : doc.symbols) {
    walks.symbols.push_back(symbol);
    walks.symbol_addresses.push_back(symbol.get());
  }
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    walks.reachable.push_back(doc.layers[i].graphic && object_layer_reachable(doc, i));
  walks.selection = selection;
  walks.corner_widgets.assign(corners.begin(), corners.end());
  walks.lifted = place ? place->node.get() : nullptr;
  if (place) walks.lifted_ref = place->node;
  walks.lifted_layer = place ? place->layer_id : 0;
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  collect_selection_nodes(doc, ids, walks.found);
  if (!walks.found.nodes.empty()) walks.bounds = scoped_selection_bounds(doc, walks.found, ids);
  if (selection.ids.size() == 1 && selection.layer)
    if (const auto index = layer_index_of(doc, *selection.layer); index && *index == doc.active_layer && doc.layers[*index].graphic)
      walks.single_object = find_object_by_id(doc.layers[*index].graphic->nodes, selection.ids.front());
  if (!selection.ids.empty()) walks.first_name = tree_node_name(doc, selection.ids.front());
  describe_anchors(walks.described, doc, selection, corners, place);
  describe_symbol_rows(walks.described, doc);
  describe_clone(walks.described, doc, walks.found.nodes);
  walks.valid = true;
  return walks;
}

// The held move's node as the walks keep it for the whole move; none when no move holds a
// selected node.
SelectionWalks::Held* held_lifted_node(const ToolsPart& app, SelectionWalks& walks) {
  if (!walks.lifted) return nullptr;
  const std::vector<std::uint64_t>& path = isolation_path(app);
  if (walks.held && walks.held->isolation == path) return &*walks.held;
  walks.held.reset();
  auto node = lifted_node_where_lifted(app);
  if (!node) return nullptr;
  SelectionWalks::Held& held = walks.held.emplace();
  held.isolation = path;
  held.node = std::move(*node);
  held.bounds = nodes_bounds({held.node}, {held.node->id()});
  held.holds_text = !walk_vector_tree({held.node}, [](const VectorNode& n, std::span<const std::size_t>) {
    return !(n.object() && n.object()->live && std::holds_alternative<LiveText>(*n.object()->live));
  });
  return &held;
}

}  // namespace

std::optional<BoundsRect> vector_selection_bounds(ToolsPart& app) {
  if (!app.live || !app.live->content.undo_history) return std::nullopt;
  const DocumentLayers& doc = app.live->content.layers_state;
  const ObjectSelection selection = object_selection(app);
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  return scoped_selection_bounds(doc, scoped_selection(app, doc, ids), ids);
}

namespace {

// The chord labels of the vector tools and commands, made again only when the bindings change:
// every frame's panels, bar and menus read them, and a label formatted for each of the hundred
// rows cost a tenth of the frame.
struct VectorShortcutLabels {
  BindingList bindings;
  std::vector<std::pair<std::uint8_t, std::string>> tools;
  std::vector<std::pair<std::string, std::string>> commands;
};

const VectorShortcutLabels& vector_shortcut_labels(App& app) {
  const BindingList& bindings = app_bindings(app);
  thread_local std::optional<VectorShortcutLabels> labels;
  const auto same = [](const Binding& a, const Binding& b) {
    return a.command == b.command && a.chord.bits() == b.chord.bits();
  };
  if (!labels || !std::ranges::equal(labels->bindings, bindings, same)) {
    VectorShortcutLabels made{bindings, vector_tool_keys(app), {}};
    for (auto& [id, label] : vector_command_shortcuts(bindings)) made.commands.emplace_back(std::string(id), std::move(label));
    labels = std::move(made);
  }
  return *labels;
}

}  // namespace

VectorPanelState build_vector_panel_state(App& app) {
  VectorPanelState out;
  const VectorPaintDefaults& defaults = app_paint_defaults(app);
  out.stroke_target = defaults.target == 1;
  out.chosen_row = appearance_chosen_row(app);
  const TargetedRow target{out.stroke_target ? PaintTarget::Stroke : PaintTarget::Fill, out.chosen_row};
  const VectorShortcutLabels& labels = vector_shortcut_labels(app);
  out.tool_shortcuts = labels.tools;
  out.command_shortcuts = labels.commands;
  if (const MainUi* ui = ui_host_main_ui(app))
    for (const ToolSlot& slot : ui->strips.vector) out.tool_group_list.emplace_back(slot.begin(), slot.end());
  fill_pencil_tool_settings(app, out.tool_settings);
  if (app.vector_tools) {
    out.tool_settings.scale_strokes = app.vector_tools->scale_strokes;
    out.tool_settings.path_in_progress =
        app.vector_tools->pen.has_value() || app.vector_tools->curvature.has_value() || pen_path_pending(app);
  }
  if (app.vector_panels) {
    out.tool_settings.align_reference = app.vector_panels->align_reference;
    out.tool_settings.exact_gap = app.vector_panels->exact_gap;
    out.tool_settings.gap = app.vector_panels->gap;
  }
  std::optional<AppearanceSummary> summary;
  ScopedSelection scoped;
  ObjectSelection selection;
  if (app.live && app.live->content.undo_history) {
    const DocumentLayers& doc = app.live->content.layers_state;
    if (const Deliverables* d = document_deliverables(app)) out.deliverables = *d;
    out.isolation_depth = isolation_path(app).size();
    selection = object_selection(app);
    const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
    const auto lifted = lifted_object_place(app);
    SelectionWalks& walks = selection_walks(
        app, doc, selection,
        app.vector_tools ? std::span<const SelectedAnchorEntry>(app.vector_tools->corner_selection)
                         : std::span<const SelectedAnchorEntry>(),
        lifted);
    scoped.nodes = walks.found.nodes;
    scoped.layer_of = walks.found.layer_of;
    // A held move's node stands for the selection where the move carries it.
    SelectionWalks::Held* held = scoped.nodes.empty() ? held_lifted_node(app, walks) : nullptr;
    if (held) {
      scoped.lifted = held->node;
      scoped.lifted_offset = lifted_object_key(app).offset;
      scoped.lifted_holds_text = held->holds_text;
      scoped.nodes.push_back(held->node.get());
      scoped.layer_of.push_back(doc.active_layer);
    }
    out.object_count = scoped.nodes.size();
    out.advanceable_paths = static_cast<std::uint64_t>(std::count_if(scoped.nodes.begin(), scoped.nodes.end(), [](const VectorNode* n) {
      return n->object() && can_source_advanced_object(*n->object());
    }));
    CommandContext context;
    fill_object_command_context(app, context);
    out.selection_summary = context.vector;
    // Sizes compare as typed: two texts typed at one size in faces of other proportions store
    // two numbers. Each face's proportion is looked up once a frame.
    std::map<std::tuple<std::string, bool, bool>, std::optional<float>> ratios;
    auto typed_size = [&](const LiveText& t) {
      const auto [it, added] = ratios.try_emplace({t.family, t.bold, t.italic});
      if (added) it->second = text_size_ratio(text_font_registry(app), t);
      return it->second && std::isfinite(t.size) ? t.size / *it->second : t.size;
    };
    if (held && held->summary) {
      summary = held->summary;
    } else {
      summary = summarize_selection_appearance(scoped.nodes, [&](const LiveText& t, const LiveText& first) {
        const float a = typed_size(t), b = typed_size(first);
        return a == b || std::fabs(a - b) <= 1e-5f * std::max(std::fabs(a), std::fabs(b));
      });
      if (held && !held->holds_text) held->summary = summary;
    }
    for (const char* name : summary->mixed) out.mixed_properties.emplace_back(name);
    if (summary->appearance) {
      if (out.object_count >= 2) out.title = tr_args("vpanel.describe.many", {{"count", std::to_string(out.object_count)}});
      else if (!selection.ids.empty())
        out.title = scoped.lifted && scoped.lifted->id() == selection.ids.front()
                        ? node_name(*scoped.lifted)
                        : walks.first_name.value_or(std::string(tr("vpanel.state.group_contents")));
      else out.title = node_name(*scoped.nodes.front());
    }
    out.selection_bounds = held ? shifted_bounds(held->bounds, scoped.lifted_offset) : walks.bounds;
    if (const VectorObject* o = walks.single_object) out.single_object_geometry = PanelObjectGeometry{o->subpaths, o->live};
    describe_groups(out, scoped.nodes);
    out.selected_anchor_count = walks.described.selected_anchor_count;
    out.common_anchor_kind = walks.described.common_anchor_kind;
    out.anchor_points = walks.described.anchor_points;
    out.corner_count = walks.described.corner_count;
    out.corner_radius_state = walks.described.corner_radius_state;
    out.corner_radius = walks.described.corner_radius;
    out.common_corner_style = walks.described.common_corner_style;
    if (scoped.lifted) {
      describe_clone(out, doc, scoped.nodes);  // the lifted object stands in for the selection
    } else {
      out.linked_clone = walks.described.linked_clone;
      out.linked_clone_source = walks.described.linked_clone_source;
    }
    out.symbols = walks.described.symbols;
    describe_selected_symbol(out, scoped.nodes);
    for (const auto& g : doc.shared_gradients)
      if (g) out.shared_gradients.push_back(*g);
    if (summary->appearance && !doc.shared_gradients.empty()) {
      // The scoped nodes outlive this call; the list only borrows them.
      VectorNodeList selected;
      selected.reserve(scoped.nodes.size());
      for (const VectorNode* n : scoped.nodes) selected.push_back(VectorNodeRef(VectorNodeRef{}, n));
      if (const auto id = targeted_shared_gradient(selected, target, doc.shared_gradients))
        for (const SharedGradient& g : out.shared_gradients)
          if (g.id == *id) out.targeted_shared_gradient = PanelNamedId{g.id, g.name};
    }
    if (summary->text) {
      out.typography = summary->text;
      // A text stores its layout size; the rows show the em size it was typed as, so that the
      // size a drag or a keystroke sends back is the size it started from.
      out.typography->size = typed_size(*out.typography);
      describe_typography_source(out, scoped.nodes);
      out.font_families = installed_font_families(app);
      for (const VectorNode* n : scoped.nodes) collect_tree_text_layouts(*n, out.text_layouts);
    }
    if (app_document_mode(app) == DocumentMode::Vector) {
      const PageState page = page_state_of(*app.live);
      if (page.paper_present) out.paper_colour = page.paper_rgb;
      else if (page.color_present) out.paper_colour = std::array<std::uint8_t, 3>{page.red, page.green, page.blue};
      describe_text_frames(out, app, doc, scoped);
      out.selection_outlines = describe_selection_outlines(app);
    }
    describe_overlay(out, app);
    describe_text_editing(out, app);
  }
  if (summary && summary->appearance) {
    out.appearance = *summary->appearance;
    out.displayed_opacity = out.appearance.opacity;
  } else {
    // Nothing to show of the selection: the look new objects get.
    out.appearance = current_drawing_appearance(app);
    out.displayed_opacity = defaults.stored ? defaults.stored->opacity : 1.0f;
  }
  const AppearanceItem* fill = shown_row(out.appearance, AppearanceRowKind::Fill);
  const AppearanceItem* stroke = first_row(out.appearance, AppearanceRowKind::Stroke);
  out.fill_chip = panel_paint_chip(fill);
  out.stroke_chip = panel_paint_chip(stroke);
  describe_panel_stroke(out, stroke);
  // A chosen row counts only for the selection's own stack, not for the drawing defaults.
  const auto targeted = summary && summary->appearance ? targeted_row_index(out.appearance.rows, target)
                                                       : targeted_row_index(out.appearance.rows, target.kind);
  describe_panel_targeted_paint(out, targeted ? &out.appearance.rows[*targeted] : nullptr);
  std::set<std::size_t> layers(scoped.layer_of.begin(), scoped.layer_of.end());
  out.status_text = out.object_count > 0
                        ? tr_args("vpanel.state.status", {{"objects", std::to_string(out.object_count)},
                                                         {"anchors", std::to_string(out.selected_anchor_count)},
                                                         {"layers", std::to_string(layers.size())}})
                        : std::string(tr("vpanel.state.no_selection"));
  return out;
}

}  // namespace quoril
