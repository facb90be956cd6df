#include "tools/vector/selection_outlines.h"

#include <algorithm>
#include <span>

#include <tbb/parallel_for.h>

#include "tools/vector/path_overlay.h"

namespace quoril {

namespace {

struct Level {
  const VectorNodeList* list = nullptr;
  std::size_t next = 0;
  VectorTransform to_screen{};
  bool selected = false;
};

// A selected object met by the walk and the transform from its space to the screen.
struct Met {
  const VectorObject* object = nullptr;
  VectorTransform to_screen{};
};

// The objects are flattened this many at a time across the task pool, then laid out in the
// walk's order under the budget: a large selection stops where the budget does.
constexpr std::size_t kFlattenBatch = 512;

// One object's polylines as the screen draws them: a closed run ends on its first point again.
std::vector<std::vector<VectorPoint>> object_outlines(const Met& met) {
  PathOverlay flat;
  append_path_overlay(met.object->subpaths, compose_transforms(met.to_screen, met.object->transform), OverlayAnchors::No, flat);
  std::vector<std::vector<VectorPoint>> out;
  for (std::size_t r = 0; r < flat.runs.size(); ++r) {
    const std::size_t begin = flat.runs[r], end = r + 1 < flat.runs.size() ? flat.runs[r + 1] : flat.points.size();
    if (end - begin < 2) continue;
    std::vector<VectorPoint>& line = out.emplace_back(flat.points.begin() + std::ptrdiff_t(begin),
                                                      flat.points.begin() + std::ptrdiff_t(end));
    if (flat.closed[r]) line.push_back(line.front());
  }
  return out;
}

}  // namespace

std::expected<void, std::string> collect_selection_outlines(const VectorNodeList& roots, const VectorTransform& start,
                                                            const std::set<std::uint64_t>& selected,
                                                            std::vector<std::vector<VectorPoint>>& out,
                                                            std::size_t& budget) {
  if (selected.empty()) return {};
  std::vector<Met> met;
  std::vector<Level> stack{{&roots, 0, start, false}};
  // The walk goes on a batch at a time: its objects are flattened together, then laid out.
  const auto lay_out = [&]() -> bool {
    std::vector<std::vector<std::vector<VectorPoint>>> lines(met.size());
    tbb::parallel_for(std::size_t{0}, met.size(), [&](std::size_t k) { lines[k] = object_outlines(met[k]); });
    met.clear();
    for (std::vector<std::vector<VectorPoint>>& object : lines)
      for (std::vector<VectorPoint>& line : object) {
        // A line cut by the budget keeps the points it could pay for.
        const std::size_t taken = std::min(line.size(), budget);
        const bool whole = taken == line.size();
        line.resize(taken);
        budget -= taken;
        if (line.size() >= 2) out.push_back(std::move(line));
        if (!whole) return false;
      }
    return true;
  };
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
    met.push_back({node.object(), top.to_screen});
    if (met.size() == kFlattenBatch && !lay_out()) return std::unexpected(std::string(kSelectionOutlinesTooLarge));
  }
  if (!lay_out()) return std::unexpected(std::string(kSelectionOutlinesTooLarge));
  return {};
}

}  // namespace quoril
