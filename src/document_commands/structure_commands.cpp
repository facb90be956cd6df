// Index: New Layer and Duplicate; removal with dependent links; Delete Layer and Folder;
// merges; grouping; moves and dissolving.
#include "document_commands/structure_commands.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document/layer_props.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

using namespace command_support;

namespace {

constexpr std::string_view kAmbiguous = "This generated effect layer is shared by ambiguous owners.";
constexpr std::string_view kFinishPreview = "Finish the live preview first";

// RAII undo group: closes on every path once opened.
class UndoGroup {
 public:
  // The guard keeps a reference, so the history must outlive it. Commands put it in a block of its
  // own so that the group is closed before they report a status or redraw.
  explicit UndoGroup(UndoHistory& h) : h_(h) { begin_undo_group(h_); }
  ~UndoGroup() { end_undo_group(h_); }
  // A copy would close the same group a second time.
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;

 private:
  UndoHistory& h_;
};

bool any_in_folder(const DocumentLayers& doc, const std::vector<std::uint64_t>& ids) {
  // Ids that no longer match a layer are passed over. The commands use the answer to decide
  // whether an undo step also needs a snapshot of the whole layer tree.
  for (std::uint64_t id : ids)
    if (auto i = layer_index_of(doc, id); i && doc.layers[*i].folder) return true;
  return false;
}

std::uint64_t layer_id_count(const DocumentLayers& doc, std::uint64_t id) {
  // Layer lookups by id give a single index and cannot reveal a duplicate, so folder deletion
  // counts the matches before it trusts an id.
  return std::count_if(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) { return l.id == id; });
}

// Member ids of folder g: every layer in the range from the lowest to the highest member.
std::vector<std::uint64_t> folder_member_range(const DocumentLayers& doc, std::uint64_t g) {
  std::optional<std::uint64_t> lo, hi;
  for (std::uint64_t i = 0; i < doc.layers.size(); ++i) {
    if (!layer_in_folder(doc, doc.layers[i], g)) continue;
    // The first match fixes the low end and each later match moves the high end, so one pass from
    // the bottom is enough.
    if (!lo) lo = i;
    hi = i;
  }
  std::vector<std::uint64_t> ids;
  if (!lo) return ids;
  // Both ends are included, and so is a layer between them that is not itself a member. A folder
  // without layers gives an empty list.
  for (std::uint64_t i = *lo; i <= *hi; ++i) ids.push_back(doc.layers[i].id);
  return ids;
}

// What the tree looks like: order, folder links and the folder records.
struct TreeSignature {
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> placement;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> folders;
  // The vectors compare in order, so a layer or folder that changes place counts as a difference
  // even when every folder link stays the same.
  bool operator==(const TreeSignature&) const = default;
};
TreeSignature tree_signature(const DocumentLayers& doc) {
  TreeSignature s;
  for (const auto& l : doc.layers) s.placement.emplace_back(l.id, l.folder);
  for (const auto& f : doc.folders) s.folders.emplace_back(f.id, f.parent);
  return s;
}

void report_unbound(LayerCommandContext& ctx, bool unbound, std::string_view detail) {
  if (unbound) status(ctx, kLiveEffectsRasterized, detail, 1);
}

std::vector<std::uint64_t> all_cells(const DocumentLayers& doc) { return identity_index_list(doc.tile_count); }

}  // namespace

// ---- New Layer and Duplicate ------------------------------------------------------------

void new_layer_command(LayerCommandContext& ctx) {
  if (!command_guard_passes(ctx)) return;
  prepare(ctx);
  if (tile_store_fault(*ctx.tiles)) return;
  std::uint64_t index = add_raster_layer(ctx.doc, new_layer_position(ctx));
  // The entry names the new layer by index and id, so it can be pushed only after the layer is in
  // the document.
  push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  invalidate(ctx);
}

void new_graphic_layer_command(LayerCommandContext& ctx) {
  if (!command_guard_passes(ctx)) return;
  prepare(ctx);
  if (tile_store_fault(*ctx.tiles)) return;
  std::uint64_t index = add_graphic_layer(ctx.doc);
  push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  invalidate(ctx);
}

void add_layer_above_bottom(LayerCommandContext& ctx) {
  // Does nothing unless the bottom layer is the active one; the new layer then goes to index 1,
  // directly over it.
  if (ctx.doc.active_layer != 0) return;
  std::uint64_t index = add_raster_layer(ctx.doc, 1);
  push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  invalidate(ctx);
}

void duplicate_layer(LayerCommandContext& ctx) {
  constexpr std::string_view title = "Layer could not be duplicated";
  if (ctx.doc.layers.empty()) return;
  prepare(ctx);
  resolve_links(ctx);
  // The plan lists (index, id) pairs for the active layer and the layers generated for its live
  // effects, so a styled layer is copied together with its outputs.
  auto plan = check_bundle_block(ctx, ctx.doc.active_layer);
  if (!plan) return notice(ctx, title, plan.error());
  // Taken first: the copies must not exist yet when a cel cannot be read back.
  LayerAnimationGift animation;
  if (ctx.hooks.capture_layer_animation) {
    std::vector<std::uint64_t> members;
    for (const auto& member : *plan) members.push_back(member.second);
    auto captured = ctx.hooks.capture_layer_animation(members);
    if (!captured) return notice(ctx, title, captured.error().message());
    animation = std::move(*captured);
  }
  // This can fail, so it runs before the first copy exists and a failure needs no cleanup.
  if (auto r = read_back_gpu_newer_tiles(*ctx.tiles); !r) return notice(ctx, title, r.error().message());

  const Layer& source = ctx.doc.layers[ctx.doc.active_layer];
  // Everything needed from the source is taken out here, because inserting the copies below can
  // invalidate the reference to it.
  const std::uint64_t owner_id = source.id;
  const SharedRecord<LayerEffects> effects = source.live_effects;
  const std::vector<std::uint64_t> outputs = generated_outputs(ctx, source);
  // The copies go directly above the highest layer of the plan.
  const std::uint64_t insert_at = plan->back().first + 1;

  std::map<std::uint64_t, std::uint64_t> id_map;
  // Each copy goes in at the same index and pushes the earlier ones up, so walking the plan
  // backwards keeps its order. For layers 2, 3 and 4 the insertion index is 5: copying 4, then 3,
  // then 2 leaves their copies at 7, 6 and 5.
  for (auto it = plan->rbegin(); it != plan->rend(); ++it) {
    auto index = layer_index_of(ctx.doc, it->second);
    auto copied = index ? duplicate_layers(ctx.doc, ctx.tiles, *index, insert_at)
                        : std::expected<std::uint64_t, GpuTileError>(std::unexpected(GpuTileError::device_abandoned()));
    if (!copied) {
      // Copies made so far would stay without an undo step: take them out again.
      for (const auto& [old_id, new_id] : id_map)
        if (auto at = layer_index_of(ctx.doc, new_id)) take_layer_at(ctx.doc, *at);
      if (auto src = layer_index_of(ctx.doc, owner_id)) select_single_layer(ctx.doc, *src);
      return notice(ctx, title, copied.error().message());
    }
    id_map[it->second] = ctx.doc.layers[*copied].id;
  }
  std::uint64_t new_owner = id_map.at(owner_id);
  auto owner_index = layer_index_of(ctx.doc, new_owner);
  if (effects && !outputs.empty() && ctx.hooks.rebind_live_effects) {
    std::vector<std::uint64_t> mapped;
    // Every generated output has to be part of the plan, since at() throws for an id that was not
    // copied. The new owner then points at the copied outputs and not at the originals.
    for (std::uint64_t id : outputs) mapped.push_back(id_map.at(id));
    ctx.doc.layers[*owner_index].live_effects = ctx.hooks.rebind_live_effects(*effects, std::move(mapped));
  }
  select_single_layer(ctx.doc, *owner_index);
  // The animation data captured earlier is handed over once the map from old to new ids is
  // complete.
  if (animation) animation(id_map);
  {
    UndoGroup group(ctx.history);
    // The entries run from bottom to top. Undoing them newest first takes out the highest index
    // each time, so the indices noted for the remaining copies stay right.
    for (std::uint64_t k = 0; k < plan->size(); ++k)
      push_undo_entry(ctx.history, LayerAddedEntry{insert_at + k, ctx.doc.layers[insert_at + k].id});
  }
  invalidate(ctx);
  call(ctx.hooks.mark_layer_changed, new_owner);
}

// ---- Removal with dependent links -------------------------------------------------------

void remove_layer_at(LayerCommandContext& ctx, std::uint64_t index) {
  // The last remaining layer is refused. Several undo entries may be pushed below, so callers hold
  // an undo group open to make them one step.
  if (index >= ctx.doc.layers.size() || ctx.doc.layers.size() < 2) return;
  // The id and name are copied because the layer is looked up again and named in messages after
  // the document has begun to change.
  const std::uint64_t id = ctx.doc.layers[index].id;
  const std::string name = ctx.doc.layers[index].name;
  std::uint64_t clones = 0;
  for (Layer& l : ctx.doc.layers) {
    if (!l.clone_source || l.clone_source->source_id != id || l.id == id) continue;
    // Links are recorded ahead of the removal. Undo runs the other way, so the source layer is
    // back in the stack before a clone is linked to it again.
    push_clone_link_undo(ctx.history, l.id, l.clone_source);
    l.clone_source.reset();
    call(ctx.hooks.drop_pending_layer_work, l.id);
    ++clones;
  }
  if (clones) {
    ++ctx.doc.revision;
    status(ctx, clones == 1 ? std::string("1 clone link broken") : fmt::format("{} clone links broken", clones),
           fmt::format("'{}' left the stack, so its clone layers keep the pixels they showed as ordinary raster "
                       "layers. Undo restores the layer and the links.",
                       name),
           1);
  }
  std::uint64_t coloured = 0;
  if (ctx.hooks.colorize_layers_of) {
    for (std::uint64_t cid : ctx.hooks.colorize_layers_of(id)) {
      auto at = layer_index_of(ctx.doc, cid);
      // An id that has no layer, or whose layer has already lost its link, is skipped and not
      // counted in the message.
      if (!at || !ctx.doc.layers[*at].colorize) continue;
      push_undo_entry(ctx.history, ColorizeLinkEntry{cid, std::move(ctx.doc.layers[*at].colorize)});
      ctx.doc.layers[*at].colorize.reset();
      call(ctx.hooks.drop_pending_layer_work, cid);
      ++coloured;
    }
  }
  if (coloured) {
    ++ctx.doc.revision;
    status(ctx, coloured == 1 ? std::string("1 color layer unlinked") : fmt::format("{} color layers unlinked", coloured),
           fmt::format("'{}' left the stack, so the Colorize layers over it keep the colors they showed as ordinary "
                       "raster layers. Undo restores the layer and the hints.",
                       name),
           1);
  }
  // The index is looked up afresh, because hooks have run since the caller supplied it.
  auto now = layer_index_of(ctx.doc, id);
  if (!now) return;
  auto taken = take_layer_at(ctx.doc, *now);
  if (!taken) return;
  // The history takes ownership of the whole layer, together with the index it held at the moment
  // of removal. When several layers go one after another, each index is right for the stack as it
  // stood then, which is what undo meets in reverse order.
  push_undo_entry(ctx.history, LayerRemovedEntry{std::make_unique<Layer>(std::move(*taken)), *now});
}

// ---- Delete Layer and Delete Folder -----------------------------------------------------

void delete_active_layer(LayerCommandContext& ctx) {
  constexpr std::string_view title = "Layer could not be deleted";
  if (ctx.doc.layers.empty()) return;
  if (editor_slot_open(ctx))
    return notice(ctx, kFinishPreview,
                  "Apply or cancel the open filter or layer effects editor before deleting a layer.");
  call(ctx.hooks.settle_composite_stroke);
  prepare(ctx);
  resolve_links(ctx);
  // The active index is read after the pending stroke and the links are settled, because those
  // steps can change the document.
  const std::uint64_t active = ctx.doc.active_layer;
  const Layer& layer = ctx.doc.layers[active];
  EffectOwner owner = find_bundle_owner(ctx, layer.id);
  if (owner.kind == EffectOwner::Kind::Ambiguous) return notice(ctx, title, kAmbiguous);
  std::vector<std::uint64_t> list{active};
  // Deleting a styled layer takes its generated layers with it, so the list is rebuilt from the
  // whole bundle.
  if (layer.live_effects) {
    auto bundle = collect_effect_bundle(ctx, active);
    if (!bundle) return notice(ctx, title, bundle.error());
    list.clear();
    for (const auto& m : *bundle) list.push_back(m.first);
  }
  std::sort(list.rbegin(), list.rend());
  // A graphic layer at the bottom is not treated as paper and may be deleted, provided another
  // layer remains. With three layers, a bundle of three is refused and a bundle of two is allowed
  // unless it includes the paper.
  bool paper_listed = !ctx.doc.layers[0].graphic && std::find(list.begin(), list.end(), 0) != list.end();
  if (paper_listed || list.size() >= ctx.doc.layers.size())
    return notice(ctx, title, "The base paper and the last remaining layer cannot be deleted.");
  // All locks are tested before the first removal, so the bundle goes as a whole or not at all.
  for (std::uint64_t i : list)
    if (ctx.doc.layers[i].locked) return notice(ctx, title, "Unlock every layer that would be deleted, then try again.");
  // Indices become ids here because each removal shifts the layers above it.
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i : list) ids.push_back(ctx.doc.layers[i].id);
  std::optional<LayerTreeSnapshot> snap;
  // The tree snapshot is needed only when a listed layer sits in a folder. If it cannot be taken,
  // the command stops with nothing deleted.
  if (any_in_folder(ctx.doc, ids)) {
    snap = snapshot_layer_tree_or_notify(ctx);
    if (!snap) return;
  }
  // Both values are copied now, since the layer reference is no longer usable after the removals.
  const bool styled = static_cast<bool>(layer.live_effects);
  const std::uint64_t active_id = layer.id;
  bool unbound = false;
  {
    UndoGroup group(ctx.history);
    // The snapshot is the first entry of the group and so the last to be undone, when the removed
    // layers are already back.
    if (snap) push_undo_entry(ctx.history, LayerStructureEntry{std::move(*snap)});
    // This is the case of a generated layer deleted without its owner: the owner stays, so its
    // binding is dropped before one of its outputs disappears.
    if (!styled && owner.kind == EffectOwner::Kind::Owner) {
      unbind_effect_owner(ctx, owner.owner_id);
      unbound = true;
    }
    for (std::uint64_t id : ids)
      if (auto at = layer_index_of(ctx.doc, id)) remove_layer_at(ctx, *at);
  }
  if (styled) call(ctx.hooks.drop_pending_layer_work, active_id);
  report_unbound(ctx, unbound,
                 "Deleting one generated effect layer kept the remaining siblings as ordinary raster layers and "
                 "removed their live owner binding. Undo restores both.");
  invalidate(ctx);
  call(ctx.hooks.request_timelapse_capture);
}

void delete_folder(LayerCommandContext& ctx, std::uint64_t folder_id) {
  constexpr std::string_view title = "Folder could not be deleted";
  if (ctx.doc.layers.empty() || !find_folder(ctx.doc, folder_id)) return;
  if (editor_slot_open(ctx))
    return notice(ctx, kFinishPreview,
                  "Apply or cancel the open filter or layer effects editor before deleting a folder.");
  call(ctx.hooks.settle_composite_stroke);
  prepare(ctx);
  resolve_links(ctx);
  std::vector<std::uint64_t> ids = folder_member_range(ctx.doc, folder_id);
  std::vector<std::uint64_t> inside_owners;
  // The list grows while it is walked, so bundle members added from outside the folder get the
  // same checks. The loop uses an index because push_back can invalidate iterators.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // Requiring exactly one match also makes the unchecked lookups below valid, for this id and
    // for those appended later.
    if (layer_id_count(ctx.doc, ids[k]) != 1)
      return notice(ctx, title, "A layer id inside this folder is ambiguous, so no layers were removed.");
    std::uint64_t index = *layer_index_of(ctx.doc, ids[k]);
    if (!ctx.doc.layers[index].live_effects) continue;
    auto bundle = collect_effect_bundle(ctx, index);
    if (!bundle) return notice(ctx, title, bundle.error());
    inside_owners.push_back(ids[k]);
    // Generated layers that lie outside the folder are deleted along with their owner inside it.
    for (const auto& m : *bundle)
      if (std::find(ids.begin(), ids.end(), m.second) == ids.end()) ids.push_back(m.second);
  }
  std::vector<std::uint64_t> indices;
  for (std::uint64_t id : ids) indices.push_back(*layer_index_of(ctx.doc, id));
  std::sort(indices.begin(), indices.end());
  // An empty folder passes this test, and then just its folder records are removed. Any list that
  // reaches index 0 is refused, whatever kind of layer sits there.
  if ((!indices.empty() && indices.front() == 0) || indices.size() >= ctx.doc.layers.size())
    return notice(ctx, title, "Deleting this folder would remove the base paper or the last remaining layer.");
  for (std::uint64_t i : indices)
    if (ctx.doc.layers[i].locked) return notice(ctx, title, "Unlock every layer that would be deleted, then try again.");
  std::set<std::uint64_t> listed(ids.begin(), ids.end());
  std::vector<std::uint64_t> outside_owners;
  // Looks for the opposite case: owners that stay in the document but have at least one generated
  // layer on the list. The break adds each such owner once, however many of its outputs are
  // listed.
  for (const Layer& l : ctx.doc.layers) {
    if (!l.live_effects || listed.contains(l.id)) continue;
    for (std::uint64_t out : generated_outputs(ctx, l))
      if (listed.contains(out)) {
        outside_owners.push_back(l.id);
        break;
      }
  }
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  std::vector<std::uint64_t> ordered;
  // Ids are kept in stack order, because the indices stop being valid after the first removal.
  for (std::uint64_t i : indices) ordered.push_back(ctx.doc.layers[i].id);
  {
    UndoGroup group(ctx.history);
    push_undo_entry(ctx.history, LayerStructureEntry{std::move(*snap)});
    // Outside owners let go of their outputs before those layers are removed.
    for (std::uint64_t o : outside_owners) unbind_effect_owner(ctx, o);
    for (std::uint64_t id : ordered)
      if (auto at = layer_index_of(ctx.doc, id)) remove_layer_at(ctx, *at);
    for (std::uint64_t o : inside_owners) call(ctx.hooks.drop_pending_layer_work, o);
    // The folder records go last, when the listed layers no longer refer to them. They have no
    // entry of their own; the tree snapshot at the head of the group restores them.
    remove_folder_nodes(ctx.doc, folder_id);
  }
  report_unbound(ctx, !outside_owners.empty(),
                 "Deleting a folder that contained generated effect layers kept any outside owner and removed its "
                 "live binding. Undo restores both.");
  invalidate(ctx);
  call(ctx.hooks.request_timelapse_capture);
}

// ---- Merges ---------------------------------------------------------------------------

bool layer_blocks_merge_into(const Layer& l) {
  // A merge leaves these on the target, so an enabled mask, for example, would act on the merged
  // pixels a second time. A disabled mask does not block.
  return (l.mask && l.mask->enabled) || l.clipped || l.text || l.graphic || l.live_effects;
}

DocumentLayers isolated_composite_document(const DocumentLayers& doc, const std::vector<std::uint64_t>& layer_ids,
                                           std::uint64_t target_id) {
  DocumentLayers copy = doc;
  for (Layer& l : copy.layers) l.visible = std::find(layer_ids.begin(), layer_ids.end(), l.id) != layer_ids.end();
  // With no page color the composite keeps its transparency, and the paper is not baked into the
  // merged layer.
  copy.page_color = 0;
  if (auto t = layer_index_of(doc, target_id); t && doc.layers[*t].folder) {
    std::uint64_t f = *doc.layers[*t].folder;
    // The target's own folder is included along with its ancestors. The merged layer stays inside
    // them, so their settings must not be baked in: a folder at opacity 0.5 would otherwise count
    // twice and show the result at 0.25.
    std::vector<std::uint64_t> chain{f};
    for (std::uint64_t a : folder_chain(doc.folders, f)) chain.push_back(a);
    for (std::uint64_t g : chain) {
      if (FolderNode* node = find_folder(copy, g)) {
        node->opacity = 1.0f;
        node->fill = 1.0f;
        node->blend_mode = BlendMode::Normal;
        node->visible = true;
      }
      // Folder masks go for the same reason: they still apply to the merged layer afterwards.
      copy.folder_masks.erase(g);
    }
  }
  return copy;
}

namespace {

constexpr std::string_view kFinishEditTitle = "Finish the current edit first";
constexpr std::string_view kFinishEditBody =
    "Apply or cancel the current transform or filter preview, then try again.";
constexpr std::string_view kCannotMergeInto = "Cannot merge into this layer";
constexpr std::string_view kCannotMergeIntoBody =
    "Remove its mask, clipping, live effects, or editable text/vector content first.";

bool layer_is_generated(const LayerCommandContext& ctx, std::uint64_t id) {
  // An ambiguous owner also counts as generated, so a merge is refused when ownership cannot be
  // settled.
  return find_bundle_owner(ctx, id).kind != EffectOwner::Kind::None;
}

// Composites the listed layers onto the target and installs the result, with everything the
// target carried recorded inside one group; then removes the merged-away layers.
void bake_merge(LayerCommandContext& ctx, const std::vector<std::uint64_t>& layer_ids, std::uint64_t target_id,
                const std::vector<std::uint64_t>& removed_ids) {
  if (!ctx.hooks.composite_layers) return;
  auto pixels = ctx.hooks.composite_layers(isolated_composite_document(ctx.doc, layer_ids, target_id));
  // A missing composite or one of the wrong size ends the merge silently. This and the other steps
  // that can fail come before the undo group, while the document is still unchanged.
  if (!pixels || pixels->size() != std::size_t{ctx.width} * ctx.height * 4) return;
  TileGrid merged = grid_from_rgba(ctx.tiles, *pixels, ctx.width, ctx.height);
  // The grid is brought to the document's cell count, so it covers the same cells as the snapshot
  // taken below.
  merged.resize(ctx.doc.tile_count);
  std::uint64_t target = *layer_index_of(ctx.doc, target_id);
  auto cells = all_cells(ctx.doc);
  auto before = capture_tile_snapshots(*ctx.tiles, ctx.doc.layers[target].tiles, cells);
  if (!before) return;
  std::optional<LayerTreeSnapshot> snap;
  // The merged-away layers decide whether folder structure has to be recorded; the target keeps
  // its place.
  if (any_in_folder(ctx.doc, removed_ids)) {
    snap = snapshot_layer_tree_or_notify(ctx);
    if (!snap) return;
  }
  {
    UndoGroup group(ctx.history);
    if (snap) push_undo_entry(ctx.history, LayerStructureEntry{std::move(*snap)});
    Layer& t = ctx.doc.layers[target];
    // Stroke, fill, adjustment, clone and colorize records describe the old pixels and would no
    // longer match the merged ones. Each is moved into its own undo entry, which also clears it on
    // the layer.
    if (t.vector_strokes) push_undo_entry(ctx.history, VectorLayerRecordEntry{std::exchange(t.vector_strokes, {}), target_id});
    if (t.fill || t.adjustment)
      push_undo_entry(ctx.history, LayerFillAndAdjustmentEntry{target_id, std::exchange(t.fill, {}),
                                                               std::exchange(t.adjustment, {})});
    if (t.clone_source) {
      push_undo_entry(ctx.history, CloneLinkEntry{std::exchange(t.clone_source, std::nullopt), target_id});
      call(ctx.hooks.drop_pending_layer_work, target_id);
    }
    if (t.colorize) {
      push_undo_entry(ctx.history, ColorizeLinkEntry{target_id, std::exchange(t.colorize, {})});
      call(ctx.hooks.drop_pending_layer_work, target_id);
    }
    // The old properties are captured before the reset. The composite already includes the
    // target's opacity, so leaving it at 0.5 would fade the merged pixels once more.
    LayerProps props = snapshot_layer_properties(t);
    t.blend_mode = BlendMode::Normal;
    t.opacity = 1.0f;
    push_undo_entry(ctx.history, LayerPropertiesEntry{std::move(props), target_id});
    if (t.retained_transform)
      push_undo_entry(ctx.history, RetainedTransformEntry{target_id, std::exchange(t.retained_transform, {})});
    // The old tiles are recorded before the merged grid takes their place.
    push_undo_entry(ctx.history, LayerTilesEntry{std::move(*before), ctx.history.current_edit_frame, target_id});
    t.tiles = std::move(merged);
    t.occupancy = tile_occupancy(t.tiles, ctx.doc.tiles_across);
    ++ctx.doc.revision;
    call(ctx.hooks.mark_layer_changed, target_id);
    // Removal comes last, once the target holds the combined pixels. It can shift or move layers
    // in memory, so the target reference above must not be used after this loop.
    for (std::uint64_t id : removed_ids)
      if (auto at = layer_index_of(ctx.doc, id)) remove_layer_at(ctx, *at);
  }
  // The target is found by id again, because removals may have changed its index.
  if (auto at = layer_index_of(ctx.doc, target_id)) select_single_layer(ctx.doc, *at);
  invalidate(ctx);
  call(ctx.hooks.mark_layer_changed, target_id);
}

bool layer_fully_opaque(LayerCommandContext& ctx, const Layer& l, bool& read_failed) {
  auto px = read_grid_pixels(ctx.tiles, l.tiles, ctx.width, ctx.height);
  if (!px) {
    // The flag tells a failed read from a layer that really has transparent pixels; the return
    // value is false in both cases.
    read_failed = true;
    return false;
  }
  // Alpha is every fourth byte, starting at offset 3. One value below 255 settles the answer.
  for (std::size_t i = 3; i < px->size(); i += 4)
    if ((*px)[i] != 255) return false;
  return true;
}

}  // namespace

void merge_down(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  if (!command_guard_passes(ctx)) return notice(ctx, kFinishEditTitle, kFinishEditBody);
  if (frame_count(ctx) >= 2)
    return notice(ctx, "Unavailable with a multi-frame animation",
                  "Merge Down cannot preserve the document's other animation frames.");
  prepare(ctx);
  const std::uint64_t a = ctx.doc.active_layer;
  // Index 0 is the bottom of the stack, so there is nothing to merge into.
  if (a == 0 || a >= ctx.doc.layers.size()) return status(ctx, kNothingBelowStatus, "", 1);
  const Layer& upper = ctx.doc.layers[a];
  const Layer& lower = ctx.doc.layers[a - 1];
  if (upper.locked || lower.locked) return status(ctx, kMergeLockedStatus, "", 1);
  // Both layers are checked as owners of live effects and as generated outputs, since either role
  // ties them to other layers.
  if (upper.live_effects || lower.live_effects || layer_is_generated(ctx, upper.id) || layer_is_generated(ctx, lower.id))
    return notice(ctx, "Cannot merge live effect layers",
                  "Rasterize or remove the live effects first so Merge Down cannot orphan or retarget their "
                  "generated layers.");
  if (upper.adjustment || lower.adjustment)
    return notice(ctx, "Cannot merge an adjustment layer down",
                  "Rasterize the adjustment layer first so its complete layer scope is preserved.");
  // Just the lower layer is tested, because it is the one that survives and keeps such content;
  // the upper layer's look is rendered into the result.
  if (layer_blocks_merge_into(lower)) return notice(ctx, kCannotMergeInto, kCannotMergeIntoBody);
  if (upper.folder != lower.folder)
    return notice(ctx, "Cannot merge across a folder boundary",
                  "Put both layers in the same folder, or take them out of folders, before merging down.");
  bool lower_opaque = false;
  // A blend mode other than Normal over a see-through layer also mixes with what lies further
  // down, which the isolated composite leaves out. The pixels are read only when that matters: a
  // Normal upper layer needs no test, and a lower layer below full opacity cannot pass it.
  if (upper.blend_mode != BlendMode::Normal && lower.opacity == 1.0f) {
    bool failed = false;
    lower_opaque = layer_fully_opaque(ctx, lower, failed);
    if (failed) return;
  }
  // A clipped layer directly above, in the same folder, would take the merged layer as its base,
  // whose shape may be larger than the upper layer's was.
  bool clipped_above = a + 1 < ctx.doc.layers.size() && ctx.doc.layers[a + 1].clipped &&
                       ctx.doc.layers[a + 1].folder == upper.folder;
  // Both layers must be shown by their own flag and through their folders, since baking a hidden
  // layer would add pixels that are not in the picture now.
  bool preserved = upper.visible && lower.visible && (upper.blend_mode == BlendMode::Normal || lower_opaque) &&
                   lower.blend_mode == BlendMode::Normal && layer_is_effectively_visible(ctx.doc, a) &&
                   layer_is_effectively_visible(ctx.doc, a - 1) && !clipped_above;
  if (!preserved)
    return notice(ctx, "Cannot preserve this merge",
                  "Show both layers and use Normal blending on the lower layer. Other upper blend modes need an "
                  "opaque lower layer. Release clipping on the layer above, or use Merge Visible.");
  // The lower layer is the target and keeps its id and place; the upper one is the single layer
  // removed.
  bake_merge(ctx, {lower.id, upper.id}, lower.id, {upper.id});
}

void merge_visible(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  if (!command_guard_passes(ctx)) return notice(ctx, kFinishEditTitle, kFinishEditBody);
  if (frame_count(ctx) >= 2)
    return notice(ctx, "Unavailable with a multi-frame animation",
                  "Merge Visible cannot preserve the document's other animation frames.");
  prepare(ctx);
  std::vector<std::uint64_t> visible;
  // Folder visibility counts too, so a visible layer inside a hidden folder is left out and stays
  // in the document.
  for (std::uint64_t i = 0; i < ctx.doc.layers.size(); ++i)
    if (layer_is_effectively_visible(ctx.doc, i)) visible.push_back(i);
  if (visible.size() < 2) return;
  for (std::uint64_t i : visible) {
    const Layer& l = ctx.doc.layers[i];
    if (l.live_effects || layer_is_generated(ctx, l.id))
      return notice(ctx, "Cannot merge live effect layers",
                    "Rasterize or remove the live effects first so Merge Visible cannot orphan their generated "
                    "layers.");
  }
  for (std::uint64_t i : visible)
    if (ctx.doc.layers[i].locked) return;
  // The indices were collected from the bottom up, so the first is the lowest visible layer, and
  // it receives the result.
  const Layer& target = ctx.doc.layers[visible.front()];
  for (std::uint64_t i : visible)
    if (ctx.doc.layers[i].folder != target.folder)
      return notice(ctx, "Cannot flatten across a folder boundary",
                    "The visible layers are in different folders. Flatten within one folder, or ungroup them first.");
  if (layer_blocks_merge_into(target)) return notice(ctx, kCannotMergeInto, kCannotMergeIntoBody);
  std::vector<std::uint64_t> ids, removed;
  for (std::uint64_t i : visible) ids.push_back(ctx.doc.layers[i].id);
  // Every visible layer except the target goes. With visible layers 0, 2 and 5, layer 0 takes the
  // pixels and 2 and 5 are removed, while hidden layers stay.
  removed.assign(ids.begin() + 1, ids.end());
  bake_merge(ctx, ids, target.id, removed);
}

// ---- Grouping -------------------------------------------------------------------------

void group_selected_layers(LayerCommandContext& ctx) {
  constexpr std::string_view title = "Cannot group these layers";
  if (editor_slot_open(ctx)) return;
  prepare(ctx);
  resolve_links(ctx);
  // The snapshot is taken before the selection is rewritten below, and serves both as the undo
  // record and as the way back when grouping is refused.
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  std::set<std::uint64_t> selected;
  // Selected indices past the end of the stack are ignored. The rest become ids, which do not
  // depend on layer order.
  for (std::uint64_t i : ctx.doc.selected_layers)
    if (i < ctx.doc.layers.size()) selected.insert(ctx.doc.layers[i].id);
  std::set<std::uint64_t> group_set = selected;
  std::vector<std::uint64_t> orphaned;
  for (std::uint64_t id : selected) {
    auto at = layer_index_of(ctx.doc, id);
    if (!at) continue;
    // A styled layer brings its generated layers into the group, so its bundle stays together and
    // needs no unbinding.
    if (ctx.doc.layers[*at].live_effects) {
      for (std::uint64_t out : generated_outputs(ctx, ctx.doc.layers[*at])) group_set.insert(out);
      continue;
    }
    EffectOwner owner = find_bundle_owner(ctx, id);
    if (owner.kind == EffectOwner::Kind::Ambiguous) return notice(ctx, title, kAmbiguous);
    // A generated layer selected without its owner is parted from it, so the owner is noted for
    // unbinding. The search adds an owner once even when two of its outputs are selected.
    if (owner.kind == EffectOwner::Kind::Owner && !selected.contains(owner.owner_id) &&
        std::find(orphaned.begin(), orphaned.end(), owner.owner_id) == orphaned.end())
      orphaned.push_back(owner.owner_id);
  }
  std::vector<std::uint64_t> indices;
  for (std::uint64_t id : group_set) {
    auto at = layer_index_of(ctx.doc, id);
    // Generated layers pulled in by their owner must be unlocked too, not just those the user
    // selected.
    if (!at || ctx.doc.layers[*at].locked) return notice(ctx, title, "Unlock every selected layer before grouping.");
    indices.push_back(*at);
  }
  std::sort(indices.begin(), indices.end());
  if (!indices.empty()) {
    // Grouping works on the document's selection, so it is rebuilt to match the full set. The ids
    // come from a set, so each layer is toggled once; a second toggle would deselect it.
    select_single_layer(ctx.doc, indices.front());
    for (std::size_t k = 1; k < indices.size(); ++k) toggle_layer_selection(ctx.doc, indices[k]);
  }
  if (!group_into_new_folder(ctx.doc)) {
    // A refusal puts the earlier tree back and leaves no undo step.
    restore_layer_tree(ctx.doc, std::move(*snap));
    return notice(ctx, title, "Select layers from the same folder, or select only top-level layers, then try again.");
  }
  {
    UndoGroup group(ctx.history);
    push_undo_entry(ctx.history, LayerStructureEntry{std::move(*snap)});
    for (std::uint64_t o : orphaned) unbind_effect_owner(ctx, o);
  }
  report_unbound(ctx, !orphaned.empty(),
                 "Grouping generated effect layers without their owner kept the raster layers and removed the live "
                 "binding. Undo restores both.");
  invalidate(ctx);
}

// ---- Moves ----------------------------------------------------------------------------

namespace {

constexpr std::string_view kLayerMoveTitle = "Layer could not be moved";

// Pushes the snapshot and unbinds owners in one group.
void record_tree_change(LayerCommandContext& ctx, LayerTreeSnapshot snap, const std::vector<std::uint64_t>& unbind,
                        std::string_view detail) {
  {
    // Callers change the tree first and pass the snapshot taken beforehand. The snapshot leads the
    // group, so undo binds the owners again and then restores the tree.
    UndoGroup group(ctx.history);
    push_undo_entry(ctx.history, LayerStructureEntry{std::move(snap)});
    for (std::uint64_t o : unbind) unbind_effect_owner(ctx, o);
  }
  report_unbound(ctx, !unbind.empty(), detail);
  invalidate(ctx);
}

std::vector<std::uint64_t> bundle_ids(const EffectBundle& b) {
  std::vector<std::uint64_t> ids;
  for (const auto& m : b) ids.push_back(m.second);
  return ids;
}

bool any_locked(const DocumentLayers& doc, const std::vector<std::uint64_t>& ids) {
  for (std::uint64_t id : ids) {
    auto at = layer_index_of(doc, id);
    // An id without a layer counts as locked, so callers refuse the move instead of working on a
    // partial list.
    if (!at || doc.layers[*at].locked) return true;
  }
  return false;
}

}  // namespace

void move_layer_to_folder(LayerCommandContext& ctx, std::uint64_t layer_id, bool into, std::uint64_t folder_id) {
  auto at = layer_index_of(ctx.doc, layer_id);
  if (!at) return;
  const Layer& l = ctx.doc.layers[*at];
  // A layer that is already where it should go is left alone, without an undo step. When moving
  // out, having any folder is enough to proceed.
  if ((into && l.folder == folder_id) || (!into && !l.folder) || l.locked || editor_slot_open(ctx)) return;
  if (into && !find_folder(ctx.doc, folder_id)) return;
  prepare(ctx);
  resolve_links(ctx);
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  EffectOwner owner = find_bundle_owner(ctx, layer_id);
  if (owner.kind == EffectOwner::Kind::Ambiguous) return notice(ctx, kLayerMoveTitle, kAmbiguous);
  // The index is taken again after links are resolved, and the earlier layer reference is not used
  // from here on.
  at = layer_index_of(ctx.doc, layer_id);
  std::vector<std::uint64_t> unbind;
  if (ctx.doc.layers[*at].live_effects) {
    auto bundle = collect_effect_bundle(ctx, *at);
    if (!bundle) return notice(ctx, kLayerMoveTitle, bundle.error());
    auto ids = bundle_ids(*bundle);
    // A bundle moves as a block, so one locked member stops all of it.
    if (any_locked(ctx.doc, ids)) return;
    if (!move_layers_into_folder(ctx.doc, ids, layer_id, into, folder_id)) return;
  } else {
    set_layer_folder(ctx.doc, *at, into, folder_id);
    auto now = layer_index_of(ctx.doc, layer_id);
    // The call's outcome is judged by reading the layer's folder back. If the layer did not
    // arrive, the snapshot is restored and nothing is recorded.
    bool arrived = now && (into ? ctx.doc.layers[*now].folder == folder_id : !ctx.doc.layers[*now].folder);
    if (!arrived) {
      restore_layer_tree(ctx.doc, std::move(*snap));
      return;
    }
    // Moved on its own, a generated layer leaves its bundle, so its owner has to be unbound.
    if (owner.kind == EffectOwner::Kind::Owner) unbind.push_back(owner.owner_id);
  }
  record_tree_change(ctx, std::move(*snap), unbind,
                     "Moving one generated effect layer kept the raster layers and removed their live owner binding. "
                     "Undo restores both.");
}

void reorder_layer(LayerCommandContext& ctx, std::uint64_t dragged_id, std::uint64_t target_id, std::uint8_t above) {
  auto from = layer_index_of(ctx.doc, dragged_id);
  auto to = layer_index_of(ctx.doc, target_id);
  if (!from || !to || dragged_id == target_id || ctx.doc.layers[*from].locked || editor_slot_open(ctx)) return;
  prepare(ctx);
  resolve_links(ctx);
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  EffectOwner owner = find_bundle_owner(ctx, dragged_id);
  if (owner.kind == EffectOwner::Kind::Ambiguous) return notice(ctx, kLayerMoveTitle, kAmbiguous);
  // Both indices are looked up again, because preparing the document and resolving links may have
  // shifted them.
  from = layer_index_of(ctx.doc, dragged_id);
  to = layer_index_of(ctx.doc, target_id);
  if (!from || !to) return;
  std::vector<std::uint64_t> unbind;
  if (ctx.doc.layers[*from].live_effects) {
    auto bundle = collect_effect_bundle(ctx, *from);
    if (!bundle) return notice(ctx, kLayerMoveTitle, bundle.error());
    auto ids = bundle_ids(*bundle);
    // Dropping a bundle onto one of its own members is no move at all.
    if (std::find(ids.begin(), ids.end(), target_id) != ids.end()) return;
    // Landing beside a member of another bundle could split that bundle, so such a target is
    // refused.
    if (layer_in_live_effect(ctx, target_id))
      return notice(ctx, kLayerMoveTitle,
                    "Drop the styled layer beside another ordinary layer, not inside another live-effect bundle.");
    if (any_locked(ctx.doc, ids)) return;
    if (!move_layers_next_to(ctx.doc, ids, dragged_id, target_id, above)) return;
  } else {
    if (layer_in_live_effect(ctx, target_id))
      return notice(ctx, kLayerMoveTitle, "Drop this layer beside an ordinary layer, not inside a live-effect bundle.");
    // A move that reports false ends here, before an undo entry is pushed or an owner unbound.
    if (!move_layer_to(ctx.doc, *from, *to, above)) return;
    if (owner.kind == EffectOwner::Kind::Owner) unbind.push_back(owner.owner_id);
  }
  record_tree_change(ctx, std::move(*snap), unbind,
                     "Reordering one generated effect layer kept the raster layers and removed their live owner "
                     "binding. Undo restores both.");
  call(ctx.hooks.request_timelapse_capture);
}

void move_folder(LayerCommandContext& ctx, std::uint64_t folder_id, bool into, std::uint64_t new_parent,
                 std::optional<std::uint64_t> anchor_id, std::uint8_t above) {
  constexpr std::string_view title = "Folder could not be moved";
  if (!find_folder(ctx.doc, folder_id)) return;
  if (editor_slot_open(ctx))
    return notice(ctx, kFinishPreview, "Apply or cancel the open filter or layer effects editor before moving a folder.");
  prepare(ctx);
  resolve_links(ctx);
  auto members = folder_member_range(ctx.doc, folder_id);
  std::set<std::uint64_t> set(members.begin(), members.end());
  std::optional<std::uint64_t> anchor;
  if (anchor_id) {
    // A folder cannot be placed next to a layer it contains, so this drop is ignored.
    if (set.contains(*anchor_id)) return;
    if (layer_in_live_effect(ctx, *anchor_id))
      return notice(ctx, title, "Drop this folder beside an ordinary layer, not inside a live-effect bundle.");
    anchor = layer_index_of(ctx.doc, *anchor_id);
    if (!anchor) return;
  }
  // Owners whose bundle lies partly inside the folder are collected before the move, because
  // moving the block separates them from some of their layers.
  auto owners = collect_partial_bundle_owners(ctx, set);
  if (!owners) return notice(ctx, title, owners.error());
  if (any_locked(ctx.doc, members)) return notice(ctx, title, "Unlock every layer in the folder before moving it.");
  TreeSignature before = tree_signature(ctx.doc);
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  move_folder_block(ctx.doc, folder_id, into, new_parent, anchor, above);
  // The result of the move is judged by comparing the tree before and after. If nothing changed
  // place, the snapshot is dropped and the history gets no empty step.
  if (tree_signature(ctx.doc) == before) return;
  record_tree_change(ctx, std::move(*snap), *owners,
                     "Moving a folder that contained only part of a generated effect bundle kept every raster layer "
                     "and removed the live binding. Undo restores both.");
  call(ctx.hooks.request_timelapse_capture);
}

void dissolve_active_folder(LayerCommandContext& ctx) {
  constexpr std::string_view title = "Folder could not be dissolved";
  if (ctx.doc.layers.empty() || !active_layer(ctx.doc).folder) return;
  if (editor_slot_open(ctx))
    return notice(ctx, kFinishPreview,
                  "Apply or cancel the open filter or layer effects editor before dissolving a folder.");
  prepare(ctx);
  resolve_links(ctx);
  // The folder is tested again, because resolving links can change the layers since the first
  // test.
  if (!active_layer(ctx.doc).folder) return;
  const std::uint64_t folder_id = *active_layer(ctx.doc).folder;
  auto members = folder_member_range(ctx.doc, folder_id);
  if (any_locked(ctx.doc, members)) return notice(ctx, title, "Unlock every layer in the folder before dissolving it.");
  auto owners = collect_partial_bundle_owners(ctx, std::set<std::uint64_t>(members.begin(), members.end()));
  if (!owners) return notice(ctx, title, owners.error());
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  const FolderNode* f = find_folder(ctx.doc, folder_id);
  // The parent is copied out, since the folder record is erased below. Without a parent, the
  // contents move to the top level.
  std::optional<std::uint64_t> parent = f ? f->parent : std::nullopt;
  // Layers and subfolders directly inside move up one level; deeper ones keep their links. If
  // folder 7 sits in folder 3, a layer in 7 goes to 3, and so does subfolder 9 with everything in
  // it. The stack order is not touched.
  for (Layer& l : ctx.doc.layers)
    if (l.folder == folder_id) l.folder = parent;
  for (FolderNode& n : ctx.doc.folders)
    if (n.parent == folder_id) n.parent = parent;
  // The record is erased after the links are redirected, so no layer or subfolder is left pointing
  // at it.
  std::erase_if(ctx.doc.folders, [&](const FolderNode& n) { return n.id == folder_id; });
  // A selection of the dissolved folder is cleared, since its id no longer names a folder.
  if (ctx.doc.selected_folder && ctx.doc.selected_folder->id == folder_id) ctx.doc.selected_folder.reset();
  note_structure_changed(ctx.doc);
  prune_folder_links(ctx.doc);
  record_tree_change(ctx, std::move(*snap), *owners,
                     "Dissolving a folder that contained only part of a generated effect bundle kept every raster "
                     "layer and removed the live binding. Undo restores both.");
  call(ctx.hooks.request_timelapse_capture);
}

}  // namespace quoril
