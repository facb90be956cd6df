// A window's presentation surface and the colour contract that keeps on-screen colours equal
// to the document's: the surface is BGRA8 with sRGB encoding on write and holds no extended
// range values. A surface that breaks the contract keeps presenting; the breach goes to the
// GPU fault mailbox with the window's label ("main" or "reference").
//
// What Linux can check: the frame's format, that writes into it are sRGB-encoded (attachment
// encoding and the GL sRGB switch) and that it holds no float values. There is no per-window
// colour space or extended dynamic range to set under X11 through SDL2.
#pragma once

#include "canvas/layer_pixels.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/surface.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quoril {

struct WindowSurface {
  std::shared_ptr<gpu::Surface> surface;  // none until one could be made
  std::shared_ptr<gpu::Device> device;
  gpu::SurfaceConfiguration configuration;
  GpuFaultSink fault_sink;
  std::string label;
};

struct LayerColorState {
  bool attached = false;
  bool matches_srgb = false;
  bool extended_range = false;
};

// Main thread only; with `apply` the sRGB encoding on write is asserted first.
std::expected<LayerColorState, std::string> probe_layer_color_state(WindowSurface& ws, bool apply);
std::expected<void, std::string> check_surface_color_contract(
    WindowSurface& ws, const gpu::SurfaceConfiguration& config);
std::expected<void, std::string> verify_surface_color_contract(
    WindowSurface& ws, const gpu::SurfaceConfiguration& config);

// Configures with the stored configuration, then applies and verifies the contract; a
// breach is reported. Nothing happens without a surface.
void reconfigure_surface(WindowSurface& ws);
// Verifies without re-applying (window moved, scale changed, visible again); reports a breach.
void recheck_surface_color(WindowSurface& ws);

class SurfaceReplaceError {
 public:
  struct CreateSurface {
    std::string text;
  };
  struct UnsupportedFormat {
    gpu::TextureFormat format;
  };
  struct NoPresentMode {};
  struct NoAlphaMode {};
  struct ColorContract {
    std::string text;
  };
  using Variant =
      std::variant<CreateSurface, UnsupportedFormat, NoPresentMode, NoAlphaMode, ColorContract>;

  SurfaceReplaceError(Variant v) : value(std::move(v)) {}
  std::string message() const;
  Variant value;
};

// Makes a new surface for the window (through `make_surface`, the windowing layer's factory)
// and puts it in place of the old one. On failure the old surface and configuration stay.
using SurfaceFactory = std::function<std::expected<std::shared_ptr<gpu::Surface>, std::string>()>;
std::expected<void, SurfaceReplaceError> create_window_surface(WindowSurface& ws,
                                                               const SurfaceFactory& make_surface);
// Queues a recreation failure as a fault (all but CreateSurface); returns whether it did.
bool report_surface_recreation_failure(const GpuFaultSink& sink, std::string_view label,
                                       const SurfaceReplaceError& error);
// True while the mailbox holds an unread non-validation fault.
bool has_pending_gpu_fault(const WindowSurface& ws);

// The main window's canvas area and its fitted quad (before any zoom, pan or rotation).
struct MainCanvasLayout {
  std::array<float, 4> viewport{};   // x, y, width, height in physical pixels from top-left
  std::array<float, 4> placement{};  // centre x, y and half extents x, y in NDC
  std::array<float, 16>
      vertices{};  // 4 x (x, y, u, v): left-bottom, right-bottom, right-top, left-top
};
MainCanvasLayout fit_main_canvas(uint32_t width, uint32_t height, float scale, CanvasSize canvas);
// The same fit inside a known canvas area of the window (x, y, width, height in physical
// pixels from top-left): the region the interface leaves between its docks and bars.
MainCanvasLayout fit_canvas_in_area(uint32_t width, uint32_t height, std::array<float, 4> area, CanvasSize canvas);
// On a resize with both sides non-zero: reconfigures, lays the canvas out and writes the 64
// vertex bytes at offset 0 of `vertex_buffer`. Zero sides change nothing (none returned).
std::optional<MainCanvasLayout> resize_main_surface(
    WindowSurface& ws, uint32_t width, uint32_t height, float scale, CanvasSize canvas,
    const std::shared_ptr<gpu::Buffer>& vertex_buffer);

}  // namespace quoril
