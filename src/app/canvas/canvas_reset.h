#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/app_gpu.h"

namespace quoril {

// The composite texture for a canvas of this size, with the view pipelines bound to it; at a
// size the window would stop for, allocated off the main thread (see canvas_preparation.h).
std::expected<void, std::string> reset_canvas_for_document(CanvasPart& app, std::uint32_t width,
                                                           std::uint32_t height);

}  // namespace quoril
