#include "tools/vector/selection_outlines.h"

#include <span>

#include "tools/vector/path_overlay.h"

namespace quoril {

namespace {

struct Level {
  const VectorNodeList* list = nullptr;
  std::size_t next = 0;
  VectorTransform to_screen{};
  bool selected = false;
};

}  // namespace

std::expected<void, std::string> collect_selection_outlines(const VectorNodeList& roots, const VectorTransform& start,
                                                            const std::set<std::uint64_t>& selected,
                                                            std::vector<std::vector<VectorPoint>>& out,
                                                            std::size_t& budget) {
  if (selected.empty()) return {};
  PathOverlay flat;
  std::vector<Level> stack{{&roots, 0, start, false}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    const VectorNode& node = *(*top.list)[top.next++];
    if (node.hidden()) continue;
    const bool chosen = top.selected || selected.contains(node.id());
    if (const VectorGroup* g = node.group()) {
      stack.push_back({&g->children, 0, compose_transforms(top.to_screen, g->transform), chosen});
      continue;
    }
    if (!chosen) continue;
    const VectorObject& o = *node.object();
    flat.clear();
    append_path_overlay(o.subpaths, compose_transforms(top.to_screen, o.transform), OverlayAnchors::No, flat);
    for (std::size_t r = 0; r < flat.runs.size(); ++r) {
      const std::size_t begin = flat.runs[r], end = r + 1 < flat.runs.size() ? flat.runs[r + 1] : flat.points.size();
      if (end - begin < 2) continue;
      std::vector<VectorPoint> line;
      const std::span<const VectorPoint> run(flat.points.data() + begin, end - begin);
      const std::size_t wanted = run.size() + (flat.closed[r] ? 1 : 0);
      const std::size_t taken = std::min(wanted, budget);
      line.assign(run.begin(), run.begin() + std::ptrdiff_t(std::min(taken, run.size())));
      if (taken > run.size()) line.push_back(run.front());
      budget -= taken;
      if (line.size() >= 2) out.push_back(std::move(line));
      if (taken < wanted) return std::unexpected(std::string(kSelectionOutlinesTooLarge));
    }
  }
  return {};
}

}  // namespace quoril
