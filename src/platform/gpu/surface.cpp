#include "platform/gpu/surface.h"

#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <atomic>
#include <cstring>

namespace quoril::gpu {
namespace {

TextureFormat raw_format_of(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8UnormSrgb:
      return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8UnormSrgb:
      return TextureFormat::Bgra8Unorm;
    default:
      return f;
  }
}

class HeadlessTarget final : public SurfaceTarget {
 public:
  HeadlessTarget(uint32_t w, uint32_t h, std::optional<SurfaceCapabilities> caps)
      : w_(w), h_(h), caps_(std::move(caps)) {}
  SurfaceCapabilities capabilities() const override {
    return caps_ ? *caps_ : SurfaceTarget::capabilities();
  }
  std::pair<uint32_t, uint32_t> drawable_size() const override { return {w_, h_}; }
  bool hidden() const override { return false; }
  void set_swap_interval(int) override {}
  void present(TextureView&) override {}
  bool present_boxes(TextureView&, std::span<const ScreenBox>) override { return true; }

 private:
  uint32_t w_, h_;
  std::optional<SurfaceCapabilities> caps_;
};

// GLX_MESA_copy_sub_buffer, reached through SDL's loader so that no X11 header comes in: the
// current display and drawable, and the copy of a rectangle of the back buffer to the window.
struct SubBufferCopy {
  void* display = nullptr;
  unsigned long drawable = 0;
  void (*copy)(void*, unsigned long, int, int, int, int) = nullptr;
};

// A frame's changed boxes can go to the window alone where a swap is itself a copy of the
// whole back buffer into it: a software renderer's, with no display refresh to wait for. On
// a GPU the swap is the driver's page flip, tied to the refresh, and the whole frame goes.
std::optional<SubBufferCopy> sub_buffer_copy() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe") &&
                    !std::strstr(renderer, "swrast")))
    return std::nullopt;
  const auto current_display = reinterpret_cast<void* (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
  const auto current_drawable = reinterpret_cast<unsigned long (*)()>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
  const auto extensions =
      reinterpret_cast<const char* (*)(void*, int)>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  const auto copy = reinterpret_cast<void (*)(void*, unsigned long, int, int, int, int)>(
      SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  if (!current_display || !current_drawable || !extensions || !copy) return std::nullopt;
  SubBufferCopy out{current_display(), current_drawable(), copy};
  const char* list = out.display ? extensions(out.display, 0) : nullptr;
  if (!list || out.drawable == 0) return std::nullopt;
  // Matched as a whole word of the list.
  constexpr std::string_view kName = "GLX_MESA_copy_sub_buffer";
  for (std::string_view rest = list; !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == kName) return out;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

class SdlWindowTarget final : public SurfaceTarget {
 public:
  explicit SdlWindowTarget(SDL_Window* w) : window_(w), id_(SDL_GetWindowID(w)) {
    SDL_AddEventWatch(&SdlWindowTarget::watch, this);
  }
  ~SdlWindowTarget() override { SDL_DelEventWatch(&SdlWindowTarget::watch, this); }
  std::pair<uint32_t, uint32_t> drawable_size() const override {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<uint32_t>(w > 0 ? w : 0), static_cast<uint32_t>(h > 0 ? h : 0)};
  }
  bool hidden() const override {
    const uint32_t flags = SDL_GetWindowFlags(window_);
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  }
  void set_swap_interval(int interval) override {
    // Late swap tearing (-1) is the closest thing to an automatic no-vsync mode; fall back
    // to immediate presentation.
    if (interval == 0) {
      SDL_GL_SetSwapInterval(0);
    } else {
      SDL_GL_SetSwapInterval(1);
    }
  }
  void present(TextureView& raw_frame) override {
    SDL_GL_MakeCurrent(window_, SDL_GL_GetCurrentContext());
    whole_next_.store(false, std::memory_order_relaxed);
    const auto [dw, dh] = drawable_size();
    const GLint w = static_cast<GLint>(raw_frame.width());
    const GLint h = static_cast<GLint>(raw_frame.height());
    // Raw bytes: the read side is a plain 8-bit view and sRGB writes are off for the blit.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A frame as large as the window covers all of it; only a smaller one leaves an edge that
    // is cleared first (on a software renderer the clear is a full-window write every frame).
    if (w < static_cast<GLint>(dw) || h < static_cast<GLint>(dh)) {
      const GLfloat black[4] = {0, 0, 0, 1};
      glClearNamedFramebufferfv(0, GL_COLOR, 0, black);
    }
    // The window's framebuffer has its row 0 at the bottom: flip while copying.
    glBlitNamedFramebuffer(raw_frame.framebuffer(), 0, 0, 0, w, h, 0, static_cast<GLint>(dh), w,
                           static_cast<GLint>(dh) - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    SDL_GL_SwapWindow(window_);
  }

  bool present_boxes(TextureView& raw_frame, std::span<const ScreenBox> boxes) override {
    // The window's pixels outside the boxes must be the last frame's: not after the window
    // was uncovered, shown again or resized, which the next present sends whole.
    if (whole_next_.load(std::memory_order_relaxed)) return false;
    SDL_GL_MakeCurrent(window_, SDL_GL_GetCurrentContext());
    if (!copy_probed_) {
      copy_ = sub_buffer_copy();
      copy_probed_ = true;
    }
    const auto [dw, dh] = drawable_size();
    if (!copy_ || raw_frame.width() != dw || raw_frame.height() != dh) return false;
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const GLint h = static_cast<GLint>(dh);
    for (const ScreenBox& b : boxes) {
      const GLint x0 = static_cast<GLint>(b[0]), y0 = static_cast<GLint>(b[1]);
      const GLint x1 = x0 + static_cast<GLint>(b[2]), y1 = y0 + static_cast<GLint>(b[3]);
      glBlitNamedFramebuffer(raw_frame.framebuffer(), 0, x0, y0, x1, y1, x0, h - y0, x1, h - y1, GL_COLOR_BUFFER_BIT,
                             GL_NEAREST);
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Only the back buffer's boxes go to the window; the rest of it may hold anything.
    for (const ScreenBox& b : boxes)
      copy_->copy(copy_->display, copy_->drawable, static_cast<int>(b[0]), h - static_cast<int>(b[1] + b[3]),
                  static_cast<int>(b[2]), static_cast<int>(b[3]));
    return true;
  }

 private:
  // Runs where SDL takes in the window's events (the main thread's pump).
  static int watch(void* self, SDL_Event* event) {
    auto& target = *static_cast<SdlWindowTarget*>(self);
    if (event->type == SDL_WINDOWEVENT && event->window.windowID == target.id_) {
      switch (event->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: target.whole_next_.store(true, std::memory_order_relaxed); break;
        default: break;
      }
    }
    return 1;
  }

  SDL_Window* window_;
  Uint32 id_;
  std::atomic<bool> whole_next_{true};
  bool copy_probed_ = false;
  std::optional<SubBufferCopy> copy_;
};

}  // namespace

Surface::Surface(std::unique_ptr<SurfaceTarget> target) : target_(std::move(target)) {}
Surface::~Surface() = default;

std::shared_ptr<Surface> Surface::create_headless(uint32_t width, uint32_t height,
                                                  std::optional<SurfaceCapabilities> caps) {
  return std::make_shared<Surface>(
      std::make_unique<HeadlessTarget>(width, height, std::move(caps)));
}

std::expected<std::shared_ptr<Surface>, std::string> Surface::create_for_sdl_window(
    SDL_Window* window) {
  if (window == nullptr) return std::unexpected(std::string("no window"));
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
    return std::unexpected(std::string("the window was not created for OpenGL"));
  return std::make_shared<Surface>(std::make_unique<SdlWindowTarget>(window));
}

SurfaceCapabilities SurfaceTarget::capabilities() const {
  return {{TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8Unorm,
           TextureFormat::Rgba8Unorm},
          {PresentMode::Fifo, PresentMode::AutoNoVsync},
          {CompositeAlphaMode::Opaque}};
}

void Surface::configure(Device& device, const SurfaceConfiguration& config) {
  QUORIL_ASSERT(device.on_main_thread(), "surfaces are configured on the main thread");
  device_ = device.shared_from_this();
  config_ = config;
  TextureDesc desc;
  desc.label = "surface frame";
  desc.size = {std::max(config.width, 1u), std::max(config.height, 1u), 1};
  desc.format = config.format;
  desc.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
               TextureUsage::TextureBinding;
  desc.view_formats = config.view_formats;
  const TextureFormat raw = raw_format_of(config.format);
  if (raw != config.format) desc.view_formats.push_back(raw);
  frame_ = device.create_texture(desc);
  frame_view_ = frame_->create_view();
  TextureViewDesc raw_desc;
  raw_desc.format = raw;
  raw_view_ = frame_->create_view(raw_desc);
  target_->set_swap_interval(config.present_mode == PresentMode::Fifo ? 1 : 0);
}

SurfaceTexture Surface::get_current_texture() {
  SurfaceTexture out;
  if (!config_ || !frame_ || device_->is_lost()) return out;  // Lost
  out.status = SurfaceStatus::Occluded;
  if (target_->hidden()) return out;
  const auto [w, h] = target_->drawable_size();
  out.status = SurfaceStatus::Outdated;
  if (w != config_->width || h != config_->height) return out;
  return {SurfaceStatus::Success, frame_, frame_view_, raw_view_};
}

void Surface::present(std::optional<std::span<const ScreenBox>> boxes) {
  if (!raw_view_) return;
  std::uint64_t pixels = 0;
  if (boxes && target_->present_boxes(*raw_view_, *boxes)) {
    for (const ScreenBox& b : *boxes) pixels += std::uint64_t{b[2]} * b[3];
  } else {
    target_->present(*raw_view_);
    pixels = std::uint64_t{raw_view_->width()} * raw_view_->height();
  }
  ++device_->core()->presents;
  presented_pixels_ += pixels;
}

std::expected<PresentationColorState, std::string> Surface::color_state(bool apply) {
  PresentationColorState s;
  if (!frame_view_) return s;
  if (apply) glEnable(GL_FRAMEBUFFER_SRGB);
  s.attached = true;
  const GLuint fbo = frame_view_->framebuffer();
  GLint encoding = GL_LINEAR, type = GL_UNSIGNED_NORMALIZED;
  glGetNamedFramebufferAttachmentParameteriv(fbo, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
  glGetNamedFramebufferAttachmentParameteriv(fbo, GL_COLOR_ATTACHMENT0,
                                             GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &type);
  s.srgb_encoding = encoding == GL_SRGB && glIsEnabled(GL_FRAMEBUFFER_SRGB);
  s.extended_range = type == GL_FLOAT;
  return s;
}

}  // namespace quoril::gpu
