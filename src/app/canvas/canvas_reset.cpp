#include "app/canvas/canvas_reset.h"

#include <chrono>
#include <utility>

#include "app/app.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/documents/canvas_preparation.h"

namespace quoril {

std::expected<void, std::string> reset_canvas_for_document(CanvasPart& app, std::uint32_t width,
                                                           std::uint32_t height) {
  drop_touch_color_sample(app);  // it shows the canvas that goes now
  AppGpu& g = *app.gpu;
  auto made = std::exchange(g.made_composite, nullptr);
  // A texture the window would stop for is made on the storage worker meanwhile.
  std::shared_ptr<gpu::TextureAllocation> allocation;
  if (!made && composite_pauses_to_allocate(width, height))
    allocation = allocate_composite_off_thread(app, width, height);
  if (allocation) {
    reset_canvas_awaiting(*g.compositor, width, height, std::move(allocation));
    app.canvas_preparation.texture_asked = std::chrono::steady_clock::now();
  } else {
    reset_canvas(*g.compositor, width, height, std::move(made));
  }
  app.canvas_needs_composite = true;
  return rebuild_canvas_bind_groups(app);
}

}  // namespace quoril
