// Live-effect bundles: an owner (a layer with live effects) and the generated layers its
// effects list as outputs. Structural commands keep bundles whole or cut the owner's binding
// as an undoable edit.
#include <algorithm>
#include <map>
#include <optional>

#include "document_commands/command_support.h"
#include "document_commands/structure_commands.h"
#include "document/layer_props.h"
#include "edit/undo_history.h"

namespace quoril {

using namespace command_support;

namespace {

constexpr std::string_view kInvalidBinding =
    "The layer's live-effect binding is invalid, so it was not duplicated.";

bool raster_only(const Layer& l) {
  return !l.text && !l.vector_strokes && !l.graphic && !l.fill && !l.adjustment && !l.clone_source &&
         !l.colorize && !l.live_effects;
}

std::vector<std::uint64_t> indices_with_id(const DocumentLayers& doc, std::uint64_t id) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].id == id) out.push_back(i);
  return out;
}

}  // namespace

std::vector<std::uint64_t> generated_outputs(const LayerCommandContext& ctx, const Layer& layer) {
  if (!layer.live_effects || !ctx.hooks.live_effect_outputs) return {};
  return ctx.hooks.live_effect_outputs(*layer.live_effects).outputs;
}

EffectOwner find_bundle_owner(const LayerCommandContext& ctx, std::uint64_t layer_id) {
  if (ctx.hooks.find_effect_owner) return ctx.hooks.find_effect_owner(layer_id);
  EffectOwner owner;
  for (const Layer& l : ctx.doc.layers) {
    auto outs = generated_outputs(ctx, l);
    if (std::find(outs.begin(), outs.end(), layer_id) == outs.end()) continue;
    if (owner.kind == EffectOwner::Kind::Owner) return EffectOwner{EffectOwner::Kind::Ambiguous, 0};
    owner = EffectOwner{EffectOwner::Kind::Owner, l.id};
  }
  return owner;
}

std::expected<EffectBundle, std::string> collect_effect_bundle(const LayerCommandContext& ctx, std::uint64_t index) {
  const DocumentLayers& doc = ctx.doc;
  if (index >= doc.layers.size()) return std::unexpected("The source layer no longer exists.");
  const Layer& layer = doc.layers[index];
  if (indices_with_id(doc, layer.id).size() > 1)
    return std::unexpected("The source layer id is ambiguous, so it was not duplicated.");
  EffectBundle bundle{{index, layer.id}};
  if (!layer.live_effects || !ctx.hooks.live_effect_outputs) return bundle;
  LiveEffectOutputs outs = ctx.hooks.live_effect_outputs(*layer.live_effects);
  if (outs.outputs.size() != outs.expected ||
      std::find(outs.outputs.begin(), outs.outputs.end(), layer.id) != outs.outputs.end())
    return std::unexpected(std::string(kInvalidBinding));
  std::vector<std::uint64_t> seen;
  for (std::uint64_t id : outs.outputs) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end())
      return std::unexpected("The layer's live-effect outputs are ambiguous, so it was not duplicated.");
    seen.push_back(id);
    auto at = indices_with_id(doc, id);
    if (at.empty())
      return std::unexpected("A generated effect layer is missing, so the styled layer was not duplicated.");
    if (at.size() > 1 || !raster_only(doc.layers[at[0]]))
      return std::unexpected(
          "A generated effect layer is ambiguous or no longer raster-only, so the styled layer was not duplicated.");
    bundle.emplace_back(at[0], id);
  }
  std::sort(bundle.begin(), bundle.end());
  return bundle;
}

std::uint64_t new_layer_position(const LayerCommandContext& ctx) {
  const DocumentLayers& doc = ctx.doc;
  std::uint64_t above = doc.active_layer + 1;
  if (doc.active_layer >= doc.layers.size()) return above;
  const Layer& active = doc.layers[doc.active_layer];
  // On the base of a clipping group, above the layers clipped to it: put between them, the new
  // layer would become their base and the group would lose its own.
  if (!active.clipped)
    while (above < doc.layers.size() && doc.layers[above].clipped && doc.layers[above].folder == active.folder) ++above;
  std::optional<std::uint64_t> owner_index;
  if (active.live_effects) {
    owner_index = doc.active_layer;
  } else if (const EffectOwner owner = find_bundle_owner(ctx, active.id); owner.kind == EffectOwner::Kind::Owner) {
    const auto at = indices_with_id(doc, owner.owner_id);
    if (at.size() == 1) owner_index = at[0];
  }
  if (!owner_index) return above;
  const auto bundle = collect_effect_bundle(ctx, *owner_index);
  if (!bundle || bundle->empty()) return above;
  return std::max(above, bundle->back().first + 1);
}

std::expected<EffectBundle, std::string> check_bundle_block(const LayerCommandContext& ctx, std::uint64_t index) {
  auto bundle = collect_effect_bundle(ctx, index);
  if (!bundle) return bundle;
  const auto& folder = ctx.doc.layers[index].folder;
  for (std::size_t k = 0; k < bundle->size(); ++k) {
    bool consecutive = k == 0 || (*bundle)[k].first == (*bundle)[k - 1].first + 1;
    if (!consecutive || ctx.doc.layers[(*bundle)[k].first].folder != folder)
      return std::unexpected(
          "The live-effect owner and generated layers no longer form one folder-local block, so they were not "
          "duplicated.");
  }
  return bundle;
}

std::expected<std::vector<std::uint64_t>, std::string> collect_partial_bundle_owners(
    const LayerCommandContext& ctx, const std::set<std::uint64_t>& ids) {
  std::vector<std::uint64_t> owners;
  for (std::uint64_t i = 0; i < ctx.doc.layers.size(); ++i) {
    if (!ctx.doc.layers[i].live_effects) continue;
    auto bundle = collect_effect_bundle(ctx, i);
    if (!bundle) return std::unexpected(bundle.error());
    if (ids.empty()) continue;
    std::size_t inside = std::count_if(bundle->begin(), bundle->end(), [&](const auto& m) { return ids.contains(m.second); });
    if (inside != 0 && inside != bundle->size()) owners.push_back(ctx.doc.layers[i].id);
  }
  return owners;
}

bool layer_in_live_effect(const LayerCommandContext& ctx, std::uint64_t layer_id) {
  auto index = layer_index_of(ctx.doc, layer_id);
  if (index && ctx.doc.layers[*index].live_effects) return true;
  return find_bundle_owner(ctx, layer_id).kind != EffectOwner::Kind::None;
}

void unbind_effect_owner(LayerCommandContext& ctx, std::uint64_t owner_id) {
  auto index = layer_index_of(ctx.doc, owner_id);
  if (!index) return;
  Layer& owner = ctx.doc.layers[*index];
  if (!owner.live_effects) return;
  LayerProps before = snapshot_layer_properties(owner);
  owner.live_effects.reset();
  push_undo_entry(ctx.history, LayerPropertiesEntry{std::move(before), owner_id});
  call(ctx.hooks.drop_pending_layer_work, owner_id);
}

}  // namespace quoril
