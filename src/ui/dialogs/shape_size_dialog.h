// The shape size dialog: a click (no drag) with a vector shape tool asks for the shape's
// exact size (a line's length and angle) and creates it at the clicked point.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

inline constexpr std::uint8_t kShapeSizeClosed = 255;

struct ShapeSizeDialogState {
  UiPoint point;        // the clicked canvas point
  float first = 100;    // width, or a line's length
  float second = 100;   // height, or a line's angle in degrees
  std::uint8_t tool = kShapeSizeClosed;  // the vector shape tool; 255 closed
  bool open() const { return tool != kShapeSizeClosed; }
};

struct ShapeSizeLabels {
  std::string_view title, first, second;
  bool line = false;
  bool operator==(const ShapeSizeLabels&) const = default;
};
ShapeSizeLabels shape_size_labels(std::uint8_t tool);
// The ranges: 1..20000, a line's angle −360..360 (a NaN becomes the range's low end).
void clamp_shape_size(ShapeSizeDialogState& state);

// The record of the CreateShapeAtPoint action.
struct CreateShapeRequest {
  std::uint8_t tool = 0;
  UiPoint point;
  float first = 0, second = 0;
  bool operator==(const CreateShapeRequest&) const = default;
};

// Shows the dialog while open; Create appends CreateShapeAtPoint; any end closes it.
void host_shape_size_dialog(ModalPresenter& presenter, const UiContext& context, ShapeSizeDialogState& state,
                            std::vector<AppAction>& actions);

}  // namespace quoril
