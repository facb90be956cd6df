// Where other lines of the layer, or a line itself, cross a line of an editable stroke layer,
// for "Erase up to intersection". Both lines are flattened into straight pieces, the crossing
// side's pieces go into a bounding-box tree, and every flattened step, candidate pair and
// crossing is paid for from one budget per eraser application: when it runs out the search
// fails and the eraser falls back to erasing the touched area.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brush/strokes/stroke_erase.h"
#include "brush/strokes/stroke_line.h"

namespace quoril {

struct CrossingBudget {
  std::uint64_t pieces = 0;
  std::uint64_t pairs = 0;
  std::uint64_t crossings = 0;
};

// The budget of one eraser application.
inline constexpr CrossingBudget kEraserCrossingBudget{65536, 131072, 8192};

struct PieceTreeNode {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::uint32_t lo = 0, hi = 0;  // range of the order list
  std::optional<std::uint32_t> left, right;
};

// The root is node 0 when there is at least one piece; a leaf covers at most 8 pieces.
struct PieceTree {
  std::span<const CenterlinePiece> pieces;
  std::vector<std::uint32_t> order;
  std::vector<PieceTreeNode> nodes;
};

struct StrokeCrossing {
  float param = 0;  // on the searched line
  float cover = 0;  // how far the crossing line's body reaches past the searched line's own half-width, -64..6
  bool operator==(const StrokeCrossing&) const = default;
};

enum class CrossingWalk : std::uint8_t { Continue, Stop };
enum class CrossingMode : std::uint8_t { Other, Self };

// What a walk records into: the searched line, the line its pieces cross (the same one in
// self mode), the budget and the crossings found.
struct CrossingContext {
  const VectorStroke& searched;
  const VectorStroke& crossing;
  CrossingMode mode;
  CrossingBudget& budget;
  std::vector<StrokeCrossing> found;
};

// Fails (none) when the piece budget cannot pay for the line's points or steps.
std::optional<std::vector<CenterlinePiece>> stroke_centerline_pieces(const VectorStroke& stroke, CrossingBudget& budget);
PieceTree build_piece_tree(std::span<const CenterlinePiece> pieces);
std::uint32_t build_piece_tree_node(PieceTree& tree, std::uint32_t lo, std::uint32_t hi);

CrossingWalk test_piece_crossing(CrossingContext& context, const CenterlinePiece& a, const CenterlinePiece& b);
CrossingWalk query_piece_tree_crossings(const PieceTree& tree, std::uint32_t node, const CenterlinePiece& query,
                                        const PieceTreeNode& box, CrossingContext& context);
CrossingWalk query_piece_tree_self_crossings(const PieceTree& tree, std::uint32_t node, std::uint32_t query,
                                             const PieceTreeNode& box, CrossingContext& context);

// The crossings on `stroke`, sorted by parameter, close ones merged; none when the budget ran
// out. In self mode `other` is not read.
std::optional<std::vector<StrokeCrossing>> find_stroke_crossings(const VectorStroke& stroke, const VectorStroke& other,
                                                                 CrossingMode mode, CrossingBudget& budget);
// Crossings within 0.01 of arc length of the last kept one merge into it, keeping the larger cover.
void merge_close_crossings(std::vector<StrokeCrossing>& crossings, const StrokeArcTable& table);

}  // namespace quoril
