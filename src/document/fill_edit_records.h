// What the fill layer editor's edits carry (as `RecordPayload`): a gradient fill's style and
// a pattern fill's placement. Shared by the editor that queues them and the commands that
// apply them.
#pragma once

#include <vector>

#include "common/tool_gradient.h"

namespace quoril {

struct GradientFillStyle {
  std::vector<ToolGradientStop> stops;
  bool reverse = false;
  ToolGradientShape shape = ToolGradientShape::Linear;
  bool dither = true;
};

struct PatternFillPlacement {
  double scale = 100;
  double offset_x = 0;
  double offset_y = 0;
};

}  // namespace quoril
