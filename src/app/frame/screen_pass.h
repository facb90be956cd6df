// The screen pass: the frame back end over the GPU. It composites the live document,
// acquires the main surface's frame, clears it to the backdrop, draws the canvas quad from
// the composite, lets the interface paint over it and presents; deferred GPU releases are
// processed once per frame.
#pragma once

#include <memory>

#include "app/frame/frame.h"

namespace quoril {

struct App;

std::unique_ptr<FrameBackend> make_gpu_frame_backend(App& app);

}  // namespace quoril
