// Presentation surfaces: a window-sized offscreen frame texture that the program renders
// into, presented to an SDL2 window (a y-flipped raw-byte blit, then a buffer swap) or kept
// headless for tests.
//
// The frame texture is sRGB-encoded when the configured format is, and always allows a
// plain 8-bit view so that UI drawing can write bytes without a second encoding.
#pragma once

#include "platform/gpu/gpu.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace quoril::gpu {

enum class PresentMode : uint8_t { Fifo, AutoNoVsync };
enum class CompositeAlphaMode : uint8_t { Opaque };

// A rectangle of the frame in pixels, row 0 at the top: x, y, width, height.
using ScreenBox = std::array<uint32_t, 4>;

struct SurfaceConfiguration {
  uint32_t usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8UnormSrgb;
  uint32_t width = 1;
  uint32_t height = 1;
  PresentMode present_mode = PresentMode::Fifo;
  uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
  std::vector<TextureFormat> view_formats;
};

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
};

enum class SurfaceStatus : uint8_t {
  Success,
  Suboptimal,
  Timeout,
  Occluded,
  Outdated,
  Lost,
  Validation,
};

struct SurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Lost;
  std::shared_ptr<Texture> texture;       // set for Success and Suboptimal
  std::shared_ptr<TextureView> view;      // the frame's own (sRGB) view, kept across frames
  std::shared_ptr<TextureView> raw_view;  // the frame as plain 8-bit RGBA: writes bytes as given
};

// What can be read of how the frame texture reaches the screen.
struct PresentationColorState {
  bool attached = false;        // a frame texture exists
  bool srgb_encoding = false;   // writes are sRGB-encoded (attachment encoding and GL switch)
  bool extended_range = false;  // the frame holds values beyond 0..1
};

// Where a surface's frames go. Platform back ends: an SDL2 window, or nowhere (headless).
class SurfaceTarget {
 public:
  virtual ~SurfaceTarget() = default;
  virtual std::pair<uint32_t, uint32_t> drawable_size() const = 0;
  virtual bool hidden() const = 0;
  virtual void set_swap_interval(int interval) = 0;
  // What a surface on this target can be configured with.
  virtual SurfaceCapabilities capabilities() const;
  // Copies the frame's bytes to the window's framebuffer (frame row 0 at the top) and swaps.
  virtual void present(TextureView& raw_frame) = 0;
  // Copies only the boxes of the frame to the window, whose other pixels still show the last
  // frame presented; false, nothing done, where this target cannot (the caller presents the
  // whole frame).
  virtual bool present_boxes(TextureView&, std::span<const ScreenBox>) { return false; }
};

class Surface {
 public:
  explicit Surface(std::unique_ptr<SurfaceTarget> target);
  ~Surface();

  // A surface whose frames go nowhere, with a fixed drawable size and the usual
  // capabilities (or the given ones).
  static std::shared_ptr<Surface> create_headless(
      uint32_t width, uint32_t height, std::optional<SurfaceCapabilities> capabilities = {});
  // A surface on an SDL window that already holds the device's context (or shares it).
  static std::expected<std::shared_ptr<Surface>, std::string> create_for_sdl_window(
      SDL_Window* window);

  SurfaceCapabilities capabilities(const Device& device) const {
    (void)device;
    return target_->capabilities();
  }
  // (Re)creates the frame texture at the configured size.
  void configure(Device& device, const SurfaceConfiguration& config);
  const std::optional<SurfaceConfiguration>& configuration() const { return config_; }
  SurfaceTexture get_current_texture();
  // The frame to the window: with `boxes`, the frame differs from the last one presented only
  // inside them, and the target may send those alone.
  void present(std::optional<std::span<const ScreenBox>> boxes = std::nullopt);
  // The frame pixels sent to the window so far, for the tests of what a frame costs.
  uint64_t presented_pixels() const { return presented_pixels_; }
  std::expected<PresentationColorState, std::string> color_state(bool apply);
  SurfaceTarget& target() { return *target_; }

 private:
  std::unique_ptr<SurfaceTarget> target_;
  std::shared_ptr<Device> device_;
  std::optional<SurfaceConfiguration> config_;
  std::shared_ptr<Texture> frame_;
  std::shared_ptr<TextureView> frame_view_;
  std::shared_ptr<TextureView> raw_view_;
  uint64_t presented_pixels_ = 0;
};

}  // namespace quoril::gpu
