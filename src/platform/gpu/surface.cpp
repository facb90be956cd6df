#include "platform/gpu/surface.h"

#include "common/assert.h"
#include "platform/gpu/gl_internal.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>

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

 private:
  uint32_t w_, h_;
  std::optional<SurfaceCapabilities> caps_;
};

class SdlWindowTarget final : public SurfaceTarget {
 public:
  explicit SdlWindowTarget(SDL_Window* w) : window_(w) {}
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

 private:
  SDL_Window* window_;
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

void Surface::present() {
  if (!raw_view_) return;
  target_->present(*raw_view_);
  ++device_->core()->presents;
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
