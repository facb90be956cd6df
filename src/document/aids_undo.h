// The undo payload of drawing-aid edits (rulers, guides, symmetry, perspective): for each
// aid, either unchanged or the value it had before. Applying a record swaps the stored
// values with the live ones, so the applied record is the entry for the other direction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct LayerEditState;  // a layer's ruler and view-aid state

struct RulerGeometryChange {
  std::uint64_t layer_id = 0;
  std::array<float, 2> point_a{}, point_b{};
  std::uint8_t kind = 0;
  bool present = false, visible = false, all_layers = false;
};
struct WholeRulerChange {
  std::uint64_t layer_id = 0;
  SharedRecord<LayerEditState> previous;  // null: the layer had no ruler
};
struct RulerFlagsChange {
  std::uint64_t layer_id = 0;
  std::optional<std::uint8_t> kind;
  std::optional<bool> visible, all_layers;
};
using RulerChange = std::variant<RulerGeometryChange, WholeRulerChange, RulerFlagsChange>;

// A vertical guide sits at x = position, a horizontal one at y = position (canvas pixels).
struct Guide {
  float position = 0;
  bool vertical = false;
  bool visible = true;
  friend bool operator==(const Guide&, const Guide&) = default;
};

struct VanishingPoint {
  bool present = false;
  float x = 0, y = 0;
  friend bool operator==(const VanishingPoint&, const VanishingPoint&) = default;
};

struct AidsUndo {
  std::vector<RulerChange> ruler_changes;
  std::optional<std::vector<Guide>> guides;
  std::optional<float> symmetry_angle;
  std::optional<float> eye_level;
  std::optional<std::array<float, 2>> symmetry_centre;
  std::array<std::optional<VanishingPoint>, 3> vanishing_points;
};

}  // namespace quoril
