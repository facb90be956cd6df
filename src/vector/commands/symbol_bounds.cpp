#include "vector/commands/symbol_bounds.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quoril {

std::optional<BoundsRect> symbol_definition_bounds(std::span<const std::shared_ptr<const SymbolDefinition>> symbols,
                                                   std::uint64_t id) {
  const auto at = std::ranges::find_if(symbols, [&](const auto& s) { return s && s->id == id; });
  if (at == symbols.end()) return std::nullopt;
  std::optional<BoundsRect> box;
  // Definitions come from files: the groups are walked with a stack of their own.
  std::vector<std::pair<const VectorNode*, VectorTransform>> stack;
  for (auto it = (*at)->roots.rbegin(); it != (*at)->roots.rend(); ++it)
    if (*it) stack.emplace_back(it->get(), kIdentityTransform);
  while (!stack.empty()) {
    const auto [node, world] = stack.back();
    stack.pop_back();
    if (const VectorGroup* g = node->group()) {
      const VectorTransform inner = compose_transforms(world, g->transform);
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it)
        if (*it) stack.emplace_back(it->get(), inner);
      continue;
    }
    const std::optional<BoundsRect> b = object_bounds(*node->object(), compose_transforms(world, node->object()->transform));
    if (!b || !std::ranges::all_of(*b, [](float v) { return std::isfinite(v); })) continue;
    if (!box) {
      box = *b;
      continue;
    }
    // Written so that a NaN side could not replace the running one.
    for (int k = 0; k < 2; ++k) (*box)[k] = (*b)[k] < (*box)[k] ? (*b)[k] : (*box)[k];
    for (int k = 2; k < 4; ++k) (*box)[k] = (*b)[k] > (*box)[k] ? (*b)[k] : (*box)[k];
  }
  if (!box) return std::nullopt;
  (*box)[2] = (*box)[0] + std::max((*box)[2] - (*box)[0], 1.0f);
  (*box)[3] = (*box)[1] + std::max((*box)[3] - (*box)[1], 1.0f);
  return box;
}

}  // namespace quoril
