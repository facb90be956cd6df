// A pointer event given to the vector selection tool at a point of the canvas, as the window
// would hand it over: the point mapped through the view to the window first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "tools/tool_id.h"
#include "vector/vector_node.h"

namespace quoril::test {

inline void selection_pointer(App& app, std::uint8_t phase, float x, float y) {
  const auto to_window = vector_canvas_to_window(app);
  ASSERT_TRUE(to_window);
  const VectorPoint at = apply_transform(*to_window, {x, y});
  CanvasPointerEvent e;
  e.x = at[0], e.y = at[1], e.phase = phase;
  (void)vector_tool_event(app, tool::kGraphicSelect, e);
}

}  // namespace quoril::test
