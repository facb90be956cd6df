/*
 * Makes, updates, releases and expands advanced objects (blends, meshes, envelopes, perspectives,
 * live effects), and keeps their generated output up to date and within the document's limits. A
 * command gathers the selected nodes from the layer snapshots, puts their replacements in a map
 * keyed by id, and turns the map into one before/after change per altered layer. The snapshots are
 * not modified, so a refusal at any step leaves nothing to undo. The rebuild and commit checks
 * work on changes handed in by a caller, comparing the trees before and after.
 */
#include "vector/commands/advanced_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "vector/advanced_restore.h"
#include "vector/commands/scoped_walk.h"
#include "vector/geometry/advanced_eval.h"
#include "vector/geometry/advanced_kernels.h"
#include "vector/object_commands.h"
#include "vector/object_measures.h"
#include "vector/replacement.h"
#include "vector/tree_walk.h"
#include "vector/vector_wire.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// Borrows the node from the snapshot it was found in, so it must not outlive the layers.
struct AdvancedOperand {
  const VectorNode* node = nullptr;
  VectorTransform parent = kIdentityTransform;  // the world transform of its list
};

// The result follows layer order and the tree walk, not the order of selection, which a set of ids
// cannot carry. make_advanced_object relies on this: the first operand is a blend's start, the
// second its end.
std::vector<AdvancedOperand> scoped_operands(std::span<const SceneSnapshot> layers, const std::set<std::uint64_t>& ids) {
  std::vector<AdvancedOperand> out;
  for (const SceneSnapshot& s : layers)
    visit_scoped_nodes(s.nodes, ids, kIdentityTransform,
                       [&](const VectorNodeRef& n, const VectorTransform& parent) { out.push_back({n.get(), parent}); });
  return out;
}

const AdvancedBox* advanced_of(const VectorObject& o) {
  return o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
}


// What the object shows: a live offset's outline, else its own sub-paths.
const std::vector<SubPath>& visible_paths(const VectorObject& o) {
  if (o.live)
    if (const auto* offset = std::get_if<LiveOffset>(&*o.live); offset && !offset->output.empty()) return offset->output;
  return o.subpaths;
}

// The clone checks need these together, since a clone in any layer or surrounding list may refer
// to an object about to be replaced.
std::vector<VectorNodeList> every_list(std::span<const SceneSnapshot> layers, const AdvancedSurroundings& around) {
  std::vector<VectorNodeList> lists = around.lists;
  for (const SceneSnapshot& s : layers) lists.push_back(s.nodes);
  return lists;
}

std::vector<AdvSubPath> stored_subpaths(const std::vector<SubPath>& paths, const VectorTransform& map) {
  std::vector<AdvSubPath> out;
  for (const SubPath& s : paths) {
    AdvSubPath stored;
    stored.closed = s.closed;
    for (const Anchor& a : s.anchors)
      stored.anchors.push_back({apply_transform(map, a.pos), apply_transform(map, a.in_handle),
                                apply_transform(map, a.out_handle), std::uint32_t(a.kind), a.corner_radius,
                                std::uint32_t(a.corner_style)});
    out.push_back(std::move(stored));
  }
  return out;
}

std::vector<MeshPoint> mesh_grid(VectorPoint lo, VectorPoint hi, Rgba8Bytes colour) {
  std::vector<MeshPoint> out;
  for (VectorPoint p : default_envelope_grid(lo[0], lo[1], hi[0], hi[1])) out.push_back({p, colour});
  return out;
}

// The colour every mesh node starts with: the fill's solid colour (swatch and tint left
// aside), transparent without paint, mid grey for a gradient or pattern (which the mesh
// evaluation then refuses: a mesh paints its own node colours).
Rgba8Bytes mesh_colour(const VectorPaint& paint) {
  if (std::holds_alternative<NoPaint>(paint)) return {0, 0, 0, 0};
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) return solid->rgba;
  return {128, 128, 128, 255};
}

// Builds the parameters a new advanced object begins with. `geometry` is the source's visible
// outline in its own coordinates; `end` is dereferenced for a blend and may be null for the other
// kinds.
std::expected<AdvParameters, std::string> starting_parameters(AdvancedKind kind, const VectorObject& source,
                                                              const std::vector<SubPath>& geometry,
                                                              const AdvancedOperand& start,
                                                              const AdvancedOperand* end) {
  if (kind == AdvancedKind::Blend) {
    const VectorObject& e = *end->node->object();
    auto end_style = blend_style_from_appearance(e.appearance);
    if (!end_style) return std::unexpected(end_style.error());
    // Converted just to learn whether it can be: the start's appearance stays on the object
    // itself, so the result is dropped.
    if (auto own = blend_style_from_appearance(source.appearance); !own) return std::unexpected(own.error());
    // The end shape is kept in the start object's own space; both may sit in different groups.
    const auto inverse = invert_affine_2d(compose_transforms(start.parent, source.transform));
    if (!inverse) return std::unexpected(kAdvancedSingularStart);
    const VectorTransform end_world = compose_transforms(end->parent, e.transform);
    AdvBlend blend;
    // Maps the end from its own space to the world and then back through the start's transform.
    // With the start shifted by 100 and the end by 150, the end is stored shifted by 50.
    blend.end = stored_subpaths(visible_paths(e), compose_transforms(*inverse, end_world));
    blend.end_style = *end_style;
    // make_advanced_object then sets the object's own opacity to 1, so this value is not applied
    // twice; a release multiplies it back in.
    blend.start_opacity = source.appearance.opacity;
    blend.steps = 12;
    blend.spacing = 1.0f;
    blend.color_bias = 1.0f;
    return blend;
  }
  // Returned before the bounds are taken, because effects do not depend on them.
  if (kind == AdvancedKind::LiveEffects) {
    AdvEffect wave;
    wave.kind = 0;
    wave.enabled = true;
    wave.amount = 10.0f;
    wave.frequency = 2.0f;
    wave.angle = 30.0f;
    wave.copies = 3;
    wave.seed = 1;
    return AdvEffects{{wave}};
  }
  auto bounds = advanced_source_bounds(geometry);
  if (!bounds) return std::unexpected(bounds.error());
  const auto [lo, hi] = *bounds;
  switch (kind) {
    case AdvancedKind::Mesh: {
      const AppearanceItem* fill = nullptr;
      int fills = 0;
      // Keeps the first fill while counting them all. With two fill rows the count is 2 and the
      // mesh is refused; with none `fill` is still null, and the same test protects the
      // dereference below.
      for (const AppearanceItem& row : source.appearance.rows)
        if (row.kind == AppearanceRowKind::Fill && fills++ == 0) fill = &row;
      if (fills != 1) return std::unexpected(kAdvancedMeshFills);
      return AdvMesh{3, 3, mesh_grid(lo, hi, mesh_colour(fill->paint))};
    }
    case AdvancedKind::Envelope: {
      AdvEnvelope envelope{3, 3, {}, {lo[0], lo[1], hi[0], hi[1]}};
      for (VectorPoint p : default_envelope_grid(lo[0], lo[1], hi[0], hi[1])) envelope.points.push_back(p);
      return envelope;
    }
    // Blend and live effects have returned above, which leaves perspective. Its corners go round
    // the source bounds from (lo, lo) through (hi, lo) and (hi, hi) to (lo, hi), so they begin
    // exactly on the bounds stored beside them.
    default:
      return AdvPerspective{{lo[0], lo[1], hi[0], lo[1], hi[0], hi[1], lo[0], hi[1]}, {lo[0], lo[1], hi[0], hi[1]}};
  }
}

// How many advanced objects a tree holds, their reckoned output bytes and the bytes their
// parameters take in the document, in one walk.
struct AdvancedTotals {
  std::size_t count = 0;
  std::uint64_t bytes = 0;
  std::uint64_t parameters = 0;
};
// Applies no limit, so two trees can be compared even when one is over budget. The parameter size
// must be reckoned as in count_within_limits, or the growth test and the limit would disagree.
AdvancedTotals advanced_totals(const VectorNodeList& nodes) {
  AdvancedTotals t;
  for (const VectorObject* o : collect_leaf_objects(nodes))
    if (const AdvancedBox* a = advanced_of(*o)) {
      ++t.count;
      t.bytes += advanced_object_estimate(*o, (*a)->parameters);
      // Each object's parameters are stored after its 8-byte id.
      t.parameters += 8 + advanced_data_encoded_size((*a)->parameters, 0);
    }
  return t;
}

// Adds one advanced object to the running totals unless it takes them past a limit: the
// first limit an object passes, in walk order, is the one the user is told about.
std::optional<std::string> count_within_limits(AdvancedTotals& t, const VectorObject& o, const AdvParameters& p) {
  if (++t.count > kMaxDocumentAdvancedObjects) return kAdvancedTooMany;
  const std::uint64_t parameters = 8 + advanced_data_encoded_size(p, 0);
  // Compares with what is left instead of adding first, so the unsigned sum cannot wrap. With a
  // budget of 100 and 90 used, an object of 15 fails against 10. The subtraction holds because a
  // total grows only after its test has passed; start from zeroed totals.
  if (parameters > kAdvancedParameterBudget - t.parameters) return kAdvancedOverParameterBudget;
  t.parameters += parameters;
  const std::uint64_t bytes = advanced_object_estimate(o, p);
  if (bytes > kAdvancedRestoreBudget - t.bytes) return kAdvancedOverDocumentBudget;
  t.bytes += bytes;
  return std::nullopt;
}

// The layers `map` changes, each checked against breaking a clipping group.
std::expected<std::vector<SceneChange>, std::string> replaced_layers(std::span<const SceneSnapshot> layers,
                                                                     const ReplacementMap& map) {
  std::vector<SceneChange> changes;
  for (const SceneSnapshot& s : layers) {
    // A map entry lists the nodes that take an id's place: one swaps it, several put more in its
    // position, an empty list removes it.
    VectorNodeList after = replace_list_by_id_map(s.nodes, map);
    // A layer that holds none of the mapped ids produces no change record.
    if (after == s.nodes) continue;
    if (auto refusal = check_clip_group_integrity(s.nodes, after)) return std::unexpected(*refusal);
    changes.push_back({s.nodes, s.layer_id, std::move(after)});
  }
  return changes;
}

// True when `id` is the topmost member (the mask) of a clipping or mask group in `list`.
bool is_clip_mask(const VectorNodeList& list, std::uint64_t id) {
  for (const VectorNodeRef& n : list) {
    const VectorGroup* g = n->group();
    if (!g) continue;
    if (g->clip && !g->children.empty() && g->children.back()->id() == id) return true;
    // A mask can sit in a clipping group at any depth, so plain groups are searched as well.
    if (is_clip_mask(g->children, id)) return true;
  }
  return false;
}

// Hands out the counter's value and moves the caller's counter on. Zero is not a valid id; after
// kLastVectorId has been given out the counter stands past it and further calls fail.
std::expected<std::uint64_t, std::string> take_id(std::uint64_t& counter) {
  if (counter == 0 || counter > kLastVectorId) return std::unexpected(kAdvancedIdsExhausted);
  return counter++;
}

// A blend's end object as it was made: one fill row when the end had a fill colour, one
// stroke row when it had a stroke colour.
Appearance released_end_appearance(const BlendStyle& style, float object_opacity) {
  Appearance out = blend_style_appearance(style);
  // A row that is not a fill is judged by the stroke colour.
  std::erase_if(out.rows, [&style](const AppearanceItem& row) {
    return row.kind == AppearanceRowKind::Fill ? !style.fill : !style.stroke;
  });
  // The two opacities multiply: an object at 0.5 with an end style at 0.8 is released at 0.4.
  out.opacity = object_opacity * style.opacity;
  return out;
}

}  // namespace

// A plain path, a live shape or a live offset: the objects whose outline an advanced object
// can be generated from.
bool can_source_advanced_object(const VectorObject& o) {
  return !o.live || !(std::holds_alternative<AdvancedBox>(*o.live) || std::holds_alternative<LiveClone>(*o.live) ||
                      std::holds_alternative<LiveText>(*o.live));
}

// Measures the document as it would stand after the changes and returns the first refusal, or
// nothing when it fits. One set of totals runs through layers, added artwork and surroundings,
// because they share the same budgets.
std::optional<std::string> check_advanced_limits(std::span<const SceneSnapshot> layers,
                                                 const std::vector<SceneChange>& changes,
                                                 const AdvancedSurroundings& around) {
  AdvancedTotals totals;
  std::optional<std::string> refusal;
  // A tree nested past the limit could be neither saved nor walked safely: it is refused
  // before any of its advanced objects is counted.
  const auto add = [&](const VectorNodeList& list) {
    // Once something is refused the remaining lists are skipped, so a later failure cannot replace
    // the first message.
    if (refusal) return;
    if (auto nested = check_vector_nesting_depth(list); !nested) {
      refusal = nested.error();
      return;
    }
    for (const VectorObject* o : collect_leaf_objects(list))
      if (const AdvancedBox* a = advanced_of(*o))
        if ((refusal = count_within_limits(totals, *o, (*a)->parameters))) return;
  };
  for (const SceneSnapshot& s : layers) {
    const VectorNodeList* now = &s.nodes;
    // Takes the changed tree in place of the snapshot's, so an object that is being replaced is
    // not counted twice.
    for (const SceneChange& c : changes)
      if (c.layer_id == s.layer_id) now = &c.after;
    add(*now);
  }
  // A change of no listed layer adds new artwork (a new layer, new symbol definitions).
  for (const SceneChange& c : changes)
    if (std::none_of(layers.begin(), layers.end(), [&](const SceneSnapshot& s) { return s.layer_id == c.layer_id; }))
      add(c.after);
  for (const VectorNodeList& list : around.lists) add(list);
  return refusal;
}

namespace {

// The advanced-object commands rebuild what they change within the output the rest of the
// document leaves; past it they ask for another object to be released first.
std::optional<std::string> command_limit_refusal(std::span<const SceneSnapshot> layers,
                                                 const std::vector<SceneChange>& changes,
                                                 const AdvancedSurroundings& surroundings) {
  std::optional<std::string> refusal = check_advanced_limits(layers, changes, surroundings);
  if (refusal == kAdvancedOverDocumentBudget) return std::string(kAdvancedOverOutputBudget);
  return refusal;
}

}  // namespace

namespace {

// Collects node addresses as identities: a node shared by both trees has not been edited, while an
// edited one is a new node at another address. The tree must stay alive while the set is used, or
// an address could be reused.
void collect_advanced_nodes(const VectorNodeList& nodes, std::unordered_set<const VectorNode*>& out) {
  for (const VectorNodeRef& n : nodes) {
    if (const VectorGroup* g = n->group()) collect_advanced_nodes(g->children, out);
    else if (advanced_of(*n->object())) out.insert(n.get());
  }
}

bool holds_changed_advanced(const VectorNode& node, const std::unordered_set<const VectorNode*>& unchanged) {
  if (const VectorGroup* g = node.group())
    return std::any_of(g->children.begin(), g->children.end(),
                       [&](const VectorNodeRef& c) { return holds_changed_advanced(*c, unchanged); });
  return advanced_of(*node.object()) != nullptr && !unchanged.contains(&node);
}

// Recursion stays within the tree's nesting limit. Groups are copied only on the way to an
// object that is rebuilt.
std::expected<void, std::string> rebuild_changed(VectorNodeList& nodes,
                                                 const std::unordered_set<const VectorNode*>& unchanged) {
  for (VectorNodeRef& slot : nodes) {
    // Tested before anything is made editable, so untouched branches stay shared with the tree
    // before the edit.
    if (!holds_changed_advanced(*slot, unchanged)) continue;
    if (slot->group()) {
      // A failure deeper down ends the whole rebuild. Nodes rebuilt earlier stay in the list, so
      // after an error the caller must discard it.
      if (auto r = rebuild_changed(make_node_editable(slot).group()->children, unchanged); !r) return r;
      continue;
    }
    const VectorObject& o = *slot->object();
    const AdvancedBox* advanced = advanced_of(o);
    if (!advanced) continue;
    // A copy, since the mesh colours may be altered and the build takes the parameters over.
    AdvParameters parameters = (*advanced)->parameters;
    const auto fill = std::find_if(o.appearance.rows.begin(), o.appearance.rows.end(),
                                   [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Fill; });
    const std::optional<VectorPaint>& was = (*advanced)->paint;
    // Compares the paint recorded at the last build with the first fill row now. Having had no
    // fill and still having none also counts as the same.
    const bool same_fill = was ? fill != o.appearance.rows.end() && paint_eq(fill->paint, *was)
                               : fill == o.appearance.rows.end();
    // Only a changed fill that is solid recolours the mesh, and it does so for the whole grid: red
    // to blue turns every node blue. After a stroke or path edit the fill is the same, so colours
    // set on single nodes survive.
    if (auto* mesh = std::get_if<AdvMesh>(&parameters); mesh && !same_fill && fill != o.appearance.rows.end())
      if (const auto* solid = std::get_if<SolidPaint>(&fill->paint))
        for (MeshPoint& point : mesh->points) point.color = solid->rgba;
    auto built = build_advanced_geometry(o.subpaths, o.appearance, std::move(parameters));
    if (!built) return std::unexpected(built.error());
    // Comes after the last use of `o` and `advanced`, which point into the node that making the
    // slot editable may replace.
    make_node_editable(slot).object()->live = AdvancedBox(std::move(*built));
  }
  return {};
}

}  // namespace

// Rebuilds in `after` the advanced objects that are not the very nodes of `before`, which covers
// both edited and newly added ones.
std::expected<void, std::string> rebuild_advanced_outputs(const VectorNodeList& before, VectorNodeList& after) {
  std::unordered_set<const VectorNode*> unchanged;
  collect_advanced_nodes(before, unchanged);
  return rebuild_changed(after, unchanged);
}

// Judges each change by itself, without offsetting one layer against another. Moving an advanced
// object from layer A to layer B shrinks A (2 to 1) but grows B (0 to 1), so the answer is true.
bool changes_add_advanced_output(const std::vector<SceneChange>& changes) {
  for (const SceneChange& c : changes) {
    const AdvancedTotals before = advanced_totals(c.before), after = advanced_totals(c.after);
    if (after.count > before.count || after.bytes > before.bytes || after.parameters > before.parameters) return true;
  }
  return false;
}

std::optional<std::string> check_commit_advanced_limits(std::span<const SceneSnapshot> layers,
                                                        const std::vector<SceneChange>& changes,
                                                        const AdvancedSurroundings& surroundings) {
  const bool grows = changes_add_advanced_output(changes);
  const bool holds_advanced =
      std::any_of(changes.begin(), changes.end(), [](const SceneChange& c) { return advanced_totals(c.after).count > 0; });
  // An edit that touches no advanced object is let through here, which spares it the walk over the
  // whole document.
  if (!grows && !holds_advanced) return std::nullopt;
  std::optional<std::string> refusal = check_advanced_limits(layers, changes, surroundings);
  // Output that is only rebuilt at its old size must still fit what the rest of the document
  // leaves; the other limits count objects and parameters it does not add.
  if (!grows && refusal != kAdvancedOverDocumentBudget) return std::nullopt;
  return refusal;
}

// Looks at the number of objects alone, again per change; larger output or parameters of existing
// objects do not count.
bool changes_add_advanced_objects(const std::vector<SceneChange>& changes) {
  return std::any_of(changes.begin(), changes.end(), [](const SceneChange& c) {
    return advanced_totals(c.after).count > advanced_totals(c.before).count;
  });
}

// Replaces the selected path, or the two ends of a blend, with one advanced object that keeps the
// first operand's id. The steps run from cheap tests to the build, and the limits come last
// because they need the finished changes.
std::expected<AdvancedOutcome, std::string> make_advanced_object(std::span<const SceneSnapshot> layers,
                                                                 const AdvancedSurroundings& surroundings,
                                                                 const std::set<std::uint64_t>& ids, AdvancedKind kind) {
  const std::size_t needed = kind == AdvancedKind::Blend ? 2 : 1;
  const std::vector<AdvancedOperand> operands = scoped_operands(layers, ids);
  if (operands.size() != needed) return std::unexpected(fmt::format(fmt::runtime(kAdvancedNeedsCount), needed));
  std::vector<std::uint64_t> operand_ids;
  for (const AdvancedOperand& op : operands) {
    const VectorObject* o = op.node->object();
    // A group has no object and is refused with the same text as an unsuitable object.
    if (!o || !can_source_advanced_object(*o)) return std::unexpected(kAdvancedNotPath);
    operand_ids.push_back(o->id);
  }
  if (any_clone_referencing(every_list(layers, surroundings), operand_ids))
    return std::unexpected(kAdvancedSourceCloned);

  const VectorObject& source = *operands[0].node->object();
  // Copied because it serves as build input and then as the new object's source paths. For a live
  // offset this is the offset outline: the advanced data takes the offset's place in `live`, so a
  // later release gives back the outline.
  const std::vector<SubPath> geometry = visible_paths(source);
  auto parameters =
      starting_parameters(kind, source, geometry, operands[0], kind == AdvancedKind::Blend ? &operands[1] : nullptr);
  if (!parameters) return std::unexpected(parameters.error());
  auto built = build_advanced_geometry(geometry, source.appearance, std::move(*parameters));
  if (!built) return std::unexpected(built.error());

  VectorObject made = source;
  made.subpaths = geometry;
  // Must be read before `built` is moved into the object two steps below.
  made.name = advanced_kind_name(built->parameters);
  if (kind == AdvancedKind::Blend) made.appearance.opacity = 1.0f;  // the start's opacity lives on in the blend
  made.live = AdvancedBox(std::move(*built));
  ReplacementMap map;
  map[source.id] = {make_vector_node(std::move(made))};
  // The end object leaves its layer; its outline and style now live in the blend's parameters.
  if (kind == AdvancedKind::Blend) map[operand_ids[1]] = {};
  auto changes = replaced_layers(layers, map);
  if (!changes) return std::unexpected(changes.error());
  if (auto refusal = command_limit_refusal(layers, *changes, surroundings)) return std::unexpected(*refusal);
  // The zero says that no new id was drawn.
  return AdvancedOutcome{std::move(*changes), {source.id}, 0};
}

// Turns advanced objects back into ordinary artwork: a release restores the source paths, `expand`
// keeps the generated result. One unsuitable operand refuses the whole selection.
std::expected<AdvancedOutcome, std::string> finish_advanced_objects(std::span<const SceneSnapshot> layers,
                                                                    const AdvancedSurroundings& surroundings,
                                                                    const std::set<std::uint64_t>& ids, bool expand,
                                                                    std::uint64_t next_object_id) {
  const std::vector<AdvancedOperand> operands = scoped_operands(layers, ids);
  if (operands.empty()) return std::unexpected(kAdvancedSelectOne);
  std::vector<std::uint64_t> operand_ids;
  for (const AdvancedOperand& op : operands) operand_ids.push_back(op.node->id());
  if (any_clone_referencing(every_list(layers, surroundings), operand_ids))
    return std::unexpected(kAdvancedDependentClones);

  AdvancedOutcome out;
  // A running copy of the caller's counter. Its final value goes back in the outcome, so the ids
  // used here are not handed out again.
  std::uint64_t counter = next_object_id;
  ReplacementMap map;
  for (const AdvancedOperand& op : operands) {
    const VectorObject* o = op.node->object();
    if (!o) return std::unexpected(kAdvancedGroupSelected);
    const AdvancedBox* advanced = advanced_of(*o);
    if (!advanced) return std::unexpected(kAdvancedNotAdvanced);
    const AdvancedLive& live = **advanced;
    VectorObject plain = *o;
    // What remains is the source: its paths, id, transform and appearance were kept on the object
    // all along.
    plain.live.reset();
    if (!expand) {
      plain.name = "Released source";
      VectorNodeList placed;
      const auto* blend = std::get_if<AdvBlend>(&live.parameters);
      // Undoes the move of the start's opacity into the blend. If it was 0.5 and the blend object
      // was later set to 0.8, the start comes back at 0.4.
      if (blend) plain.appearance.opacity *= blend->start_opacity;
      placed.push_back(make_vector_node(plain));
      out.selected.push_back(o->id);
      if (blend) {
        // The start keeps the blend's id, so the end needs one of its own.
        auto id = take_id(counter);
        if (!id) return std::unexpected(id.error());
        // Copied from the start for its transform: the end outline is stored in the start's space
        // and would land elsewhere under any other.
        VectorObject end = plain;
        end.id = *id;
        end.subpaths = stored_to_subpaths(blend->end);
        // Uses the blend object's opacity, not that of `plain`, which already includes the start's
        // share.
        end.appearance = released_end_appearance(blend->end_style, o->appearance.opacity);
        placed.push_back(make_vector_node(std::move(end)));
        out.selected.push_back(*id);
      }
      // Both shapes take the blend's place in its list, with the end above the start, even if the
      // end once came from another group or layer.
      map[o->id] = std::move(placed);
      continue;
    }
    if (std::holds_alternative<AdvMesh>(live.parameters)) return std::unexpected(kAdvancedMeshExpand);
    plain.name = "Expanded path";
    // Without pieces the result is a single outline, so the object stays one path with its own
    // appearance and id.
    if (live.pieces.empty()) {
      plain.subpaths = live.output;
      map[o->id] = {make_vector_node(std::move(plain))};
      out.selected.push_back(o->id);
      continue;
    }
    // Pieces become a group, and a group cannot stand in for the single object that serves as the
    // mask.
    for (const SceneSnapshot& s : layers)
      if (is_clip_mask(s.nodes, o->id)) return std::unexpected(kAdvancedExpandMask);
    VectorGroup group;
    // The group takes over the object's id, transform and opacity. The pieces therefore carry just
    // their own rows, opacity and blend, and the object's opacity is not applied to them a second
    // time.
    group.id = o->id;
    group.name = "Expanded artwork";
    group.transform = o->transform;
    group.opacity = o->appearance.opacity;
    for (const AdvancedPiece& piece : live.pieces) {
      auto id = take_id(counter);
      if (!id) return std::unexpected(id.error());
      VectorObject part;
      part.id = *id;
      part.name = "Expanded path";
      part.subpaths = piece.subpaths;
      part.appearance = {piece.rows, piece.opacity, piece.blend};
      group.children.push_back(make_vector_node(std::move(part)));
    }
    out.selected.push_back(o->id);
    map[o->id] = {make_vector_node(std::move(group))};
  }
  auto changes = replaced_layers(layers, map);
  if (!changes) return std::unexpected(changes.error());
  out.changes = std::move(*changes);
  out.next_object_id = counter;
  return out;
}

// Gives an existing advanced object new parameters. An empty result means the request does not
// apply (not exactly one operand, or not an advanced object of that kind); an error means it
// applies but was refused.
std::expected<std::optional<AdvancedOutcome>, std::string> update_advanced_object(
    std::span<const SceneSnapshot> layers, const AdvancedSurroundings& surroundings,
    const std::set<std::uint64_t>& ids, const AdvParameters& parameters) {
  const std::vector<AdvancedOperand> operands = scoped_operands(layers, ids);
  if (operands.size() != 1) return std::nullopt;
  const VectorObject* o = operands[0].node->object();
  const AdvancedBox* advanced = o ? advanced_of(*o) : nullptr;
  // Comparing the variant indices keeps the kind fixed: mesh parameters cannot turn an envelope
  // into a mesh.
  if (!advanced || (*advanced)->parameters.index() != parameters.index()) return std::nullopt;
  // Builds from the stored source paths, not from the last output, so repeated updates do not
  // compound.
  auto built = build_advanced_geometry(o->subpaths, o->appearance, parameters);
  if (!built) return std::unexpected(built.error());
  VectorObject updated = *o;
  updated.live = AdvancedBox(std::move(*built));
  ReplacementMap map;
  map[o->id] = {make_vector_node(std::move(updated))};
  auto changes = replaced_layers(layers, map);
  if (!changes) return std::unexpected(changes.error());
  if (auto refusal = command_limit_refusal(layers, *changes, surroundings)) return std::unexpected(*refusal);
  return AdvancedOutcome{std::move(*changes), {o->id}, 0};
}

}  // namespace quoril
