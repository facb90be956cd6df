// The GPU side of App: the main window's surface, the compositor and the pipelines that put
// the canvas on screen, with the canvas quad's buffers. Built by create_app_gpu at start-up (app/frame/gpu_start.h),
// rebuilt in part when a document of another size is installed (reset_canvas_for_document, app/canvas/canvas_reset.h).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "canvas/window_surface.h"

namespace quoril {

struct App;
struct CanvasViewState;

// The backdrop around the canvas, a neutral dark grey (the screen pass clears to it).
inline constexpr gpu::Color kCanvasBackdrop{0.18, 0.18, 0.19, 1.0};

struct AppGpu {
  // The device was made for the window here, so its GL life ends with this App's
  // (destroy_app_gpu closes it); a device lent by someone else is only let go.
  bool owns_device = false;
  WindowSurface surface;
  std::unique_ptr<Compositor> compositor;
  ColorLookupSet lookup;
  // The canvas view's pipelines (made with the first composite) and their groups over the
  // current canvas's composite (`canvas_view_bound`).
  std::optional<CanvasViewBinding> view;
  std::shared_ptr<gpu::Buffer> quad_vertices;  // 4 x (x, y, u, v)
  std::shared_ptr<gpu::Buffer> quad_indices;   // 0, 1, 2, 0, 2, 3
  std::array<float, 16> uploaded_vertices{};
  bool vertices_uploaded = false;
  std::optional<std::uint32_t> uploaded_page;  // the page colour word the view draws
  // The window's drawings and the frame pixels they drew (a drawing of changed boxes counts
  // theirs, a whole one the frame's).
  std::uint64_t screen_frames_drawn = 0;
  std::uint64_t screen_pixels_drawn = 0;
  // The frame pixels the canvas quad was drawn over (its box inside the canvas area), and the
  // pixels of kept frames' window pictures copied in its place.
  std::uint64_t canvas_quad_pixels = 0;
  std::uint64_t shown_pixels_copied = 0;
  // The frame pixels a drawing of changed boxes filled with the backdrop first.
  std::uint64_t backdrop_pixels = 0;
  // False: a kept frame shown again draws its canvas quad as any frame does (the benches'
  // baseline); else the window picture made the first time is copied back.
  bool reuse_shown_pictures = true;
  // A composite texture allocated off the main thread for the canvas about to be installed;
  // the next canvas reset of its size takes it.
  std::shared_ptr<gpu::Texture> made_composite;
};

// Call before creating the window that will hold the GL context.
void prepare_main_window_gl();
void resize_app_surface(AppCore& app, std::uint32_t width, std::uint32_t height);
// Starts allocating the composite texture of a canvas of this size off the main thread; none
// when the device cannot (the canvas reset then makes it on the main thread).
std::shared_ptr<gpu::TextureAllocation> allocate_composite_off_thread(AppCore& app, std::uint32_t width,
                                                                      std::uint32_t height);
// The canvas groups follow a composite that landed since they were made (none while one is
// awaited).
std::expected<void, std::string> bind_canvas_view(AppCore& app);
// Makes the canvas groups again over the current composite (the pipelines first, once); with
// no composite yet, drops the groups that held the old one.
std::expected<void, std::string> rebuild_canvas_bind_groups(AppCore& app);
// True when the canvas groups sample the current composite, so the canvas can be drawn.
bool canvas_view_bound(const AppCore& app);
// The open document's composite as the screen shows it (adjustment layers applied), read back
// once between two edits and shared by its readers; null without a document or on a fault.
std::shared_ptr<const std::vector<std::uint8_t>> app_composite_pixels(DocumentsPart& app);

// The document fitted into the window: inside the canvas area the interface laid out (`area`,
// physical pixels), or inside default margins before it has laid one out.
MainCanvasLayout fit_document_canvas(std::uint32_t surface_width, std::uint32_t surface_height,
                                     std::uint32_t canvas_width, std::uint32_t canvas_height,
                                     const std::optional<std::array<float, 4>>& area);
// The canvas view mapping for the surface size and the document's view: the fitted quad,
// scaled by the zoom about its centre, moved by the pan (physical pixels), turned and mirrored.
// The view turns clockwise for a positive rotation, so the mapping gets it negated.
ViewState canvas_view_transform(std::uint32_t surface_width, std::uint32_t surface_height,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                const CanvasViewState& view, const std::optional<std::array<float, 4>>& area);

}  // namespace quoril
