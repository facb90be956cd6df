/*
 * Gathers what a copy has to carry and finds the place a paste goes to. A copy first collects the
 * chosen nodes layer by layer, bringing them into their layer's space, and then follows their
 * references to symbols and gradients; a missing definition fails the whole copy. The copied ids
 * keep stacking order, because the paste uses the first or the last of them as its anchor.
 */
#include "vector/object_clipboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "document/layers.h"
#include "document/layer_tree.h"
#include "vector/object_commands.h"
#include "vector/tree_walk.h"
#include "vector/leaf_walkers.h"

namespace quoril {


std::expected<void, std::string> collect_artwork_resources(const VectorNodeList& objects,
                                                           const std::vector<SharedRecord<SymbolDefinition>>& symbol_list,
                                                           const std::vector<SharedRecord<SharedGradient>>& gradient_list,
                                                           std::vector<SymbolDefinition>& symbols_out,
                                                           std::vector<SharedGradient>& gradients_out) {
  // One budget covers the objects and every symbol definition walked below, so a long chain of
  // symbols cannot multiply the work.
  std::uint64_t budget = kWalkBudget;
  std::unordered_set<std::uint64_t> symbols, gradients;
  if (auto ok = collect_symbol_and_gradient_refs(objects, 0, budget, symbols, gradients); !ok)
    return std::unexpected(ok.error());
  // Smallest first, each definition once; a definition's content may need further ones.
  std::set<std::uint64_t> pending(symbols.begin(), symbols.end()), taken;
  // Ends even when symbols refer to each other, since a taken id is not queued again. If the
  // objects use symbol 5 and its content uses 2 and 5, then 5 is taken first, 2 next, and the
  // second mention of 5 is dropped.
  while (!pending.empty()) {
    const std::uint64_t id = *pending.begin();
    pending.erase(pending.begin());
    if (!taken.insert(id).second) continue;
    auto found = std::find_if(symbol_list.begin(), symbol_list.end(), [&](const auto& s) { return s && s->id == id; });
    if (found == symbol_list.end()) return std::unexpected(fmt::format(fmt::runtime(kSymbolMissingFromCopy), id));
    symbols_out.push_back(**found);
    std::unordered_set<std::uint64_t> more;
    // Gradients used inside the symbol go into the same set as those of the objects, so the
    // gradients can be looked up only after this loop has ended.
    if (auto ok = collect_symbol_and_gradient_refs((*found)->roots, 0, budget, more, gradients); !ok)
      return std::unexpected(ok.error());
    for (std::uint64_t s : more)
      if (!taken.contains(s)) pending.insert(s);
  }
  std::vector<std::uint64_t> gradient_ids(gradients.begin(), gradients.end());
  // A hash set has no fixed order; sorting gives the same output order for the same artwork.
  std::sort(gradient_ids.begin(), gradient_ids.end());
  for (std::uint64_t id : gradient_ids) {
    auto found = std::find_if(gradient_list.begin(), gradient_list.end(),
                              [&](const auto& g) { return g && g->id == id; });
    if (found == gradient_list.end())
      return std::unexpected(fmt::format(fmt::runtime(kGradientMissingFromCopy), id));
    gradients_out.push_back(**found);
  }
  return {};
}

std::expected<ClipboardArtwork, std::string> build_clipboard_artwork(const DocumentLayers& doc,
                                                                     std::span<const std::uint64_t> isolation_path,
                                                                     const std::set<std::uint64_t>& ids) {
  ClipboardArtwork out;
  for (std::size_t index = 0; index < doc.layers.size(); ++index) {
    const Layer& layer = doc.layers[index];
    if (layer.locked || !layer.graphic || !layer_is_effectively_visible(doc, index)) continue;
    // An isolation path lives in the active layer, so with one set the other layers give nothing.
    if (!isolation_path.empty() && index != doc.active_layer) continue;
    // isolated_children composes the transforms of the groups along the path into `t`, and the
    // copies start from it. That way nodes taken from inside an isolated group still end up in
    // layer space.
    VectorTransform t = kIdentityTransform;
    if (const VectorNodeList* list = isolated_children(layer.graphic->nodes, isolation_path, &t))
      copy_nodes_in_id_set(*list, ids, t, out.artwork.objects);
  }
  for (const VectorNodeRef& n : out.artwork.objects) out.copied_ids.push_back(n->id());
  if (out.artwork.objects.empty()) return std::unexpected(kNothingToCopy);

  if (auto ok = collect_artwork_resources(out.artwork.objects, doc.symbols, doc.shared_gradients,
                                          out.artwork.symbols, out.artwork.gradients);
      !ok)
    return std::unexpected(ok.error());
  return out;
}

void insert_pasted_nodes(VectorNodeList& list, const VectorNodeList& pasted, PastePosition position,
                         std::span<const std::uint64_t> copied_ids) {
  std::size_t at = list.size();
  if (position != PastePosition::Top && !copied_ids.empty()) {
    // With 1, 2, 3 in the list and 1, 2 copied, InFront anchors on 2 and gives 1, 2, pasted, 3,
    // while Behind anchors on 1 and gives pasted, 1, 2, 3.
    const std::uint64_t anchor = position == PastePosition::InFront ? copied_ids.back() : copied_ids.front();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i]->id() != anchor) continue;
      at = position == PastePosition::InFront ? i + 1 : i;
      break;
    }
  }
  // `pasted` must not be the same list as `list`, since an insert may not read from the container
  // it changes.
  list.insert(list.begin() + std::ptrdiff_t(at), pasted.begin(), pasted.end());
}

}  // namespace quoril
