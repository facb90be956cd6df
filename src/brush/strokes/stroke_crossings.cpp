/*
 * Finds where a vector stroke crosses itself or another stroke, giving for each crossing its
 * parameter along the searched stroke and a cover value taken from the two widths and the crossing
 * angle. find_stroke_crossings flattens the strokes into straight pieces, builds a tree of
 * bounding boxes over one set and queries it with each piece of the searched stroke. The hits are
 * then sorted by parameter, and those closer than 0.01 in arc length are merged, which relies on
 * that order. Pieces, candidate pairs and crossings are all paid from the caller's budget; when it
 * runs out, Stop travels up the recursion and the result is nullopt, whereas an empty list means
 * that no crossing was found.
 */
#include "brush/strokes/stroke_crossings.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

bool finite_point(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

PieceTreeNode piece_box(const CenterlinePiece& p) {
  PieceTreeNode n;
  n.min_x = std::min(p.from.x, p.to.x);
  n.min_y = std::min(p.from.y, p.to.y);
  n.max_x = std::max(p.from.x, p.to.x);
  n.max_y = std::max(p.from.y, p.to.y);
  return n;
}

// Touching counts as overlapping, so the flat box of a horizontal or vertical piece can still
// match.
bool boxes_overlap(const PieceTreeNode& a, const PieceTreeNode& b) {
  return a.max_x >= b.min_x && a.min_x <= b.max_x && a.max_y >= b.min_y && a.min_y <= b.max_y;
}

bool bounds_overlap(const StrokeBounds& a, const StrokeBounds& b) {
  return a.max_x >= b.min_x && a.min_x <= b.max_x && a.max_y >= b.min_y && a.min_y <= b.max_y;
}

float piece_param(const CenterlinePiece& p, float s) { return p.t0 + (p.t1 - p.t0) * s; }

// One crossing on the searched line at its piece `own`, crossed by the body of `other`.
void record_stroke_crossing(CrossingContext& c, const VectorStroke& own_stroke, const CenterlinePiece& own,
                            float own_s, const VectorStroke& other_stroke, const CenterlinePiece& other, float other_s,
                            float sine) {
  const float g = stroke_width_at(other_stroke, piece_param(other, other_s));
  const float own_param = piece_param(own, own_s);
  const float h = stroke_width_at(own_stroke, own_param);
  // A shallow crossing hides more of the line, hence the division by the sine. With g = 4, h = 3
  // and a sine of 0.5 the cover is 8 - 3 - 0.5 = 4.5; at a right angle it is 0.5.
  c.found.push_back({own_param, std::clamp(g / sine - h - 0.5f, -64.0f, 6.0f)});
}

void sort_crossings(std::vector<StrokeCrossing>& crossings) {
  std::stable_sort(crossings.begin(), crossings.end(),
                   [](const StrokeCrossing& a, const StrokeCrossing& b) { return total_order_less(a.param, b.param); });
}

// Pays one candidate pair; false when the budget cannot.
bool pay_pair(CrossingBudget& budget) {
  if (budget.pairs == 0) return false;
  --budget.pairs;
  return true;
}

}  // namespace

// Charges one unit per point up front and one per finite piece walked. What was spent stays spent
// when the result is nullopt.
std::optional<std::vector<CenterlinePiece>> stroke_centerline_pieces(const VectorStroke& stroke, CrossingBudget& budget) {
  const std::size_t n = stroke.points.size();
  if (budget.pieces < n) return std::nullopt;
  budget.pieces -= n;
  std::vector<CenterlinePiece> pieces;
  const bool paid = walk_stroke_centerline(stroke, [&](std::size_t k, Vec2 p, float u0, Vec2 q, float u1) {
    if (!finite_point(p) || !finite_point(q)) return true;  // never a piece, costs nothing
    if (budget.pieces == 0) return false;
    --budget.pieces;
    // Pieces of almost no length are paid for but dropped, since they have no usable direction.
    // Parameters are the segment index plus the fraction within it, so segment 2 from 0.5 to 0.75
    // becomes 2.5 to 2.75.
    if (std::hypot(q.x - p.x, q.y - p.y) >= 0.000001f) pieces.push_back({p, q, float(k) + u0, float(k) + u1});
    return true;
  });
  if (!paid) return std::nullopt;
  return pieces;
}

// The tree only views the pieces, so their storage must outlive it. Sorting permutes the order
// array alone; piece indices keep following the stroke, which the self search needs to recognise
// neighbours. Without pieces there is no root node, so callers check for that before they query
// node 0.
PieceTree build_piece_tree(std::span<const CenterlinePiece> pieces) {
  PieceTree tree;
  tree.pieces = pieces;
  tree.order.resize(pieces.size());
  for (std::uint32_t i = 0; i < tree.order.size(); ++i) tree.order[i] = i;
  if (!pieces.empty()) build_piece_tree_node(tree, 0, std::uint32_t(pieces.size()));
  return tree;
}

std::uint32_t build_piece_tree_node(PieceTree& tree, std::uint32_t lo, std::uint32_t hi) {
  PieceTreeNode node = piece_box(tree.pieces[tree.order[lo]]);
  for (std::uint32_t i = lo + 1; i < hi; ++i) {
    const PieceTreeNode b = piece_box(tree.pieces[tree.order[i]]);
    node.min_x = std::min(node.min_x, b.min_x);
    node.min_y = std::min(node.min_y, b.min_y);
    node.max_x = std::max(node.max_x, b.max_x);
    node.max_y = std::max(node.max_y, b.max_y);
  }
  node.lo = lo;
  node.hi = hi;
  // The node is stored before its children, which puts the root at index 0. The recursion can
  // reallocate the nodes, so the children are linked through this index and not through a
  // reference.
  const auto index = std::uint32_t(tree.nodes.size());
  tree.nodes.push_back(node);
  // A leaf holds at most eight pieces and is recognised by its unset left child.
  if (hi - lo <= 8) return index;
  // Split at the median along the longer side, so short eraser moves touch few leaves.
  const bool by_y = node.max_y - node.min_y > node.max_x - node.min_x;
  const auto key = [&](std::uint32_t i) {
    const CenterlinePiece& p = tree.pieces[i];
    return by_y ? p.from.y + p.to.y : p.from.x + p.to.x;
  };
  std::stable_sort(tree.order.begin() + lo, tree.order.begin() + hi,
                   [&](std::uint32_t a, std::uint32_t b) { return total_order_less(key(a), key(b)); });
  // Splitting by count keeps the depth logarithmic even when all keys are equal, and neither half
  // can be empty: nine pieces split into four and five.
  const std::uint32_t mid = lo + (hi - lo) / 2;
  const std::uint32_t left = build_piece_tree_node(tree, lo, mid);
  const std::uint32_t right = build_piece_tree_node(tree, mid, hi);
  tree.nodes[index].left = left;
  tree.nodes[index].right = right;
  return index;
}

CrossingWalk test_piece_crossing(CrossingContext& c, const CenterlinePiece& a, const CenterlinePiece& b) {
  if (!boxes_overlap(piece_box(a), piece_box(b))) return CrossingWalk::Continue;
  const Vec2 da{a.to.x - a.from.x, a.to.y - a.from.y};
  const Vec2 db{b.to.x - b.from.x, b.to.y - b.from.y};
  const float denom = cross(da, db);
  if (std::fabs(denom) < 1e-9f) return CrossingWalk::Continue;  // parallel pieces
  const Vec2 r{b.from.x - a.from.x, b.from.y - a.from.y};
  // Solves a.from + sa * da = b.from + sb * db. For a from (0,0) to (10,0) and b from (4,-2) to
  // (4,2), denom is 40, sa is 16 / 40 = 0.4 and sb is 20 / 40 = 0.5.
  float sa = cross(r, db) / denom;
  float sb = cross(r, da) / denom;
  // The small tolerance keeps a crossing at the joint of two pieces from slipping between them. It
  // may be found on both pieces, and merge_close_crossings then joins the two. The negated test
  // also rejects NaN.
  if (!(sa >= -0.0001f && sa <= 1.0001f && sb >= -0.0001f && sb <= 1.0001f)) return CrossingWalk::Continue;
  sa = std::clamp(sa, 0.0f, 1.0f);
  sb = std::clamp(sb, 0.0f, 1.0f);
  // A self crossing lies at two places on the same line and records both, so it costs two.
  const std::uint64_t cost = c.mode == CrossingMode::Self ? 2 : 1;
  if (c.budget.crossings < cost) return CrossingWalk::Stop;
  c.budget.crossings -= cost;
  // The cross product divided by both lengths is the sine of the crossing angle. The floor of 0.25
  // limits how much a nearly parallel crossing can stretch the other stroke's width to four times.
  const float sine = std::max(std::fabs(denom) / (std::max(std::hypot(da.x, da.y), 0.000001f) *
                                                  std::max(std::hypot(db.x, db.y), 0.000001f)),
                              0.25f);
  record_stroke_crossing(c, c.searched, a, sa, c.crossing, b, sb, sine);
  if (c.mode == CrossingMode::Self) record_stroke_crossing(c, c.searched, b, sb, c.searched, a, sa, sine);
  return CrossingWalk::Continue;
}

CrossingWalk query_piece_tree_crossings(const PieceTree& tree, std::uint32_t node, const CenterlinePiece& query,
                                        const PieceTreeNode& box, CrossingContext& context) {
  const PieceTreeNode& n = tree.nodes[node];
  if (!boxes_overlap(box, n)) return CrossingWalk::Continue;
  if (!n.left) {
    for (std::uint32_t i = n.lo; i < n.hi; ++i) {
      // The pair is paid before its boxes are compared, so the budget bounds the work done and not
      // just the hits.
      if (!pay_pair(context.budget)) return CrossingWalk::Stop;
      if (test_piece_crossing(context, query, tree.pieces[tree.order[i]]) == CrossingWalk::Stop) return CrossingWalk::Stop;
    }
    return CrossingWalk::Continue;
  }
  if (query_piece_tree_crossings(tree, *n.left, query, box, context) == CrossingWalk::Stop) return CrossingWalk::Stop;
  return query_piece_tree_crossings(tree, *n.right, query, box, context);
}

CrossingWalk query_piece_tree_self_crossings(const PieceTree& tree, std::uint32_t node, std::uint32_t query,
                                             const PieceTreeNode& box, CrossingContext& context) {
  const PieceTreeNode& n = tree.nodes[node];
  if (!boxes_overlap(box, n)) return CrossingWalk::Continue;
  if (!n.left) {
    const auto last = std::uint32_t(tree.pieces.size() - 1);
    for (std::uint32_t i = n.lo; i < n.hi; ++i) {
      const std::uint32_t t = tree.order[i];
      // Pairs skipped by the next test are paid for too, as visiting them also takes time.
      if (!pay_pair(context.budget)) return CrossingWalk::Stop;
      // Neighbours meet at their shared end; each pair is tested once, from its lower index.
      if (t == query + 1 || query >= t || (context.searched.closed && query == 0 && t == last)) continue;
      if (test_piece_crossing(context, tree.pieces[query], tree.pieces[t]) == CrossingWalk::Stop) {
        return CrossingWalk::Stop;
      }
    }
    return CrossingWalk::Continue;
  }
  if (query_piece_tree_self_crossings(tree, *n.left, query, box, context) == CrossingWalk::Stop) return CrossingWalk::Stop;
  return query_piece_tree_self_crossings(tree, *n.right, query, box, context);
}

// Needs the crossings sorted by parameter. Each one is compared with the first of its group, not
// with its predecessor, so a chain cannot drift: lengths 0, 0.008 and 0.016 leave 0 and 0.016. A
// group keeps its first parameter and its largest cover.
void merge_close_crossings(std::vector<StrokeCrossing>& crossings, const StrokeArcTable& table) {
  if (crossings.empty()) return;
  std::size_t kept = 0;
  double kept_length = arc_length_at_param(table, crossings[0].param);
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    const double length = arc_length_at_param(table, crossings[i].param);
    if (std::fabs(length - kept_length) < 0.01) {
      if (crossings[i].cover > crossings[kept].cover) crossings[kept].cover = crossings[i].cover;  // NaN leaves it
    } else {
      crossings[++kept] = crossings[i];
      kept_length = length;
    }
  }
  crossings.resize(kept + 1);
}

std::optional<std::vector<StrokeCrossing>> find_stroke_crossings(const VectorStroke& stroke, const VectorStroke& other,
                                                                 CrossingMode mode, CrossingBudget& budget) {
  const bool self = mode == CrossingMode::Self;
  const VectorStroke& crossing = self ? stroke : other;
  // A stroke with fewer than two points has no segment to cross. This case and that of separate
  // bounds cost no budget.
  if (stroke.points.size() < 2 || crossing.points.size() < 2 || !bounds_overlap(stroke.bounds, crossing.bounds)) {
    return std::vector<StrokeCrossing>{};
  }
  const auto pieces = stroke_centerline_pieces(stroke, budget);
  if (!pieces) return std::nullopt;
  CrossingContext context{stroke, crossing, mode, budget, {}};
  if (self && !pieces->empty()) {
    const PieceTree tree = build_piece_tree(*pieces);
    for (std::uint32_t u = 0; u < pieces->size(); ++u) {
      // Each query costs one unit by itself, so pieces that reach no leaf still count.
      if (!pay_pair(budget)) return std::nullopt;
      if (query_piece_tree_self_crossings(tree, 0, u, piece_box((*pieces)[u]), context) == CrossingWalk::Stop) {
        return std::nullopt;
      }
    }
  } else if (!self) {
    const auto other_pieces = stroke_centerline_pieces(other, budget);
    if (!other_pieces) return std::nullopt;
    if (!other_pieces->empty()) {
      const PieceTree tree = build_piece_tree(*other_pieces);
      for (const CenterlinePiece& piece : *pieces) {
        if (!pay_pair(budget)) return std::nullopt;
        if (query_piece_tree_crossings(tree, 0, piece, piece_box(piece), context) == CrossingWalk::Stop) {
          return std::nullopt;
        }
      }
    }
  }
  std::vector<StrokeCrossing> found = std::move(context.found);
  sort_crossings(found);
  const StrokeArcTable table = build_stroke_arc_table(stroke);
  merge_close_crossings(found, table);
  // On a closed line a crossing just after the start and one just before the end are one.
  if (stroke.closed && found.size() >= 2) {
    const double total = table.lengths.back();
    // The merge above does not wrap around, so the gap across the closing point is measured here.
    // With a total of 100, crossings at 0.004 and 99.997 lie 0.007 apart and become one at
    // parameter 0 with the larger cover.
    if (std::fabs(total + arc_length_at_param(table, found.front().param) - arc_length_at_param(table, found.back().param)) <
        0.01) {
      found.front().cover = std::max(found.front().cover, found.back().cover);
      found.front().param = 0;
      found.pop_back();
    }
  }
  return found;
}

}  // namespace quoril
