// The Artboard tool's drag on the canvas: a press on the active artboard's handle resizes it,
// inside it moves it, inside another makes that one active and moves it, elsewhere draws a
// new one. The drag ends in one edit of the document's lists (or none), which the lists'
// own checks then accept or refuse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vector/deliverable_edits.h"

namespace quoril {

// A new artboard is at least this wide and high; a smaller drag adds nothing.
inline constexpr float kMinDrawnArtboard = 4.0f;

struct ArtboardDrag {
  enum class Mode : std::uint8_t { New = 0, Move = 1, Resize = 2 };
  Mode mode = Mode::New;
  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left corner; 4 top, 5 right, 6 bottom,
  // 7 left edge middle.
  std::uint8_t handle = 0;
  std::uint64_t artboard_id = 0;
  bool activated = false;  // the press made another artboard the active one
  std::array<float, 2> start{};
  ArtboardRect press_rect{}, current_rect{};
  bool moved = false;  // the pointer went more than half a canvas pixel from the press
};

// The eight handle points of a rectangle, in handle order.
std::array<std::array<float, 2>, 8> artboard_handles(const ArtboardRect& rect);

// `tolerance` is the handle pick radius in canvas units.
ArtboardDrag begin_artboard_drag(const Deliverables& deliverables, std::array<float, 2> p, float tolerance);
void update_artboard_drag(ArtboardDrag& drag, std::array<float, 2> p, CanvasBounds canvas);
// The edit the release makes: a new or changed artboard, an activation, or nothing.
std::optional<DeliverableEdit> finish_artboard_drag(const ArtboardDrag& drag);

}  // namespace quoril
