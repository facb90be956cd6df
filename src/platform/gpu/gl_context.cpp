// The two GL context back ends: headless EGL (Mesa's surfaceless platform) for tests and
// tools, and an SDL2 window context for the application.
#include "platform/gpu/gpu.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <fmt/format.h>

namespace quoril::gpu {
namespace {

// An OpenGL 4.5 core context, with robustness when asked; EGL_NO_CONTEXT on failure.
EGLContext create_egl_core_context(EGLDisplay display, EGLConfig config, EGLContext share,
                                   bool with_robustness) {
  std::vector<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION,       4,
                           EGL_CONTEXT_MINOR_VERSION,       5,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
  if (with_robustness) {
    a.insert(a.end(), {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET});
  }
  a.push_back(EGL_NONE);
  return eglCreateContext(display, config, share, a.data());
}

class EglHeadlessContext final : public GlContext {
 public:
  EglHeadlessContext(EGLDisplay d, EGLConfig config, EGLContext c, bool robust)
      : display_(d), config_(config), context_(c), robust_(robust) {}
  // The display is shared by every context of the process, so it is never terminated here.
  ~EglHeadlessContext() override {
    if (eglGetCurrentContext() == context_)
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool make_current() override {
    // The bound API is per thread: a worker's thread starts with OpenGL ES.
    return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
           eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  std::string_view kind() const override { return "headless EGL"; }
  void release_current() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
  }
  std::expected<std::unique_ptr<GlContext>, std::string> create_shared() override {
    // The same robustness as this context: sharing across a different reset strategy fails.
    const EGLContext shared = create_egl_core_context(display_, config_, context_, robust_);
    if (shared == EGL_NO_CONTEXT)
      return std::unexpected(fmt::format("EGL could not create a shared context (0x{:x})", eglGetError()));
    return std::make_unique<EglHeadlessContext>(display_, config_, shared, robust_);
  }

 private:
  EGLDisplay display_;
  EGLConfig config_;
  EGLContext context_;
  bool robust_;
};

class SdlGlContext final : public GlContext {
 public:
  // `own_window`: a hidden window made for this context alone, destroyed with it.
  SdlGlContext(SDL_Window* w, SDL_GLContext c, bool own_window = false)
      : window_(w), context_(c), own_window_(own_window) {}
  ~SdlGlContext() override {
    SDL_GL_DeleteContext(context_);
    if (own_window_) SDL_DestroyWindow(window_);
  }
  bool make_current() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  std::string_view kind() const override { return "SDL2 window"; }
  void release_current() override { SDL_GL_MakeCurrent(window_, nullptr); }
  std::expected<std::unique_ptr<GlContext>, std::string> create_shared() override {
    // GLX makes a context current only with a drawable: a hidden 1 x 1 window of the same GL
    // attributes, so no other thread ever has the main window's drawable current.
    SDL_Window* before_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext before_context = SDL_GL_GetCurrentContext();
    auto restore = [&] {
      if (before_context != nullptr) SDL_GL_MakeCurrent(before_window, before_context);
      else make_current();
    };
    if (!make_current()) return std::unexpected(fmt::format("SDL_GL_MakeCurrent failed: {}", SDL_GetError()));
    SDL_Window* hidden = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (hidden == nullptr) {
      std::string why = fmt::format("SDL could not create a hidden window: {}", SDL_GetError());
      restore();
      return std::unexpected(std::move(why));
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext shared = SDL_GL_CreateContext(hidden);  // makes it current here
    if (shared == nullptr) {
      std::string why = fmt::format("SDL could not create a shared context: {}", SDL_GetError());
      SDL_DestroyWindow(hidden);
      restore();
      return std::unexpected(std::move(why));
    }
    restore();
    return std::make_unique<SdlGlContext>(hidden, shared, true);
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  bool own_window_;
};

}  // namespace

std::expected<std::unique_ptr<GlContext>, std::string> create_headless_gl_context() {
  EGLDisplay display = EGL_NO_DISPLAY;
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY)
    return std::unexpected(std::string("EGL has no surfaceless platform display"));
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE)
    return std::unexpected(fmt::format("eglInitialize failed (0x{:x})", eglGetError()));
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
    return std::unexpected(std::string("EGL cannot bind the OpenGL API"));
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(display, config_attribs, &config, 1, &count);
  const bool robust = epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness");
  const EGLConfig chosen = count > 0 ? config : EGL_NO_CONFIG_KHR;
  EGLContext context = robust ? create_egl_core_context(display, chosen, EGL_NO_CONTEXT, true) : EGL_NO_CONTEXT;
  const bool robust_made = context != EGL_NO_CONTEXT;
  if (context == EGL_NO_CONTEXT) context = create_egl_core_context(display, chosen, EGL_NO_CONTEXT, false);
  if (context == EGL_NO_CONTEXT) {
    return std::unexpected(
        fmt::format("EGL could not create an OpenGL 4.5 core context (0x{:x})", eglGetError()));
  }
  auto out = std::make_unique<EglHeadlessContext>(display, chosen, context, robust_made);
  if (!out->make_current()) return std::unexpected(std::string("eglMakeCurrent failed"));
  return out;
}

void set_sdl_gl_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  // The Reference window draws with the main window's context.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
}

std::expected<std::unique_ptr<GlContext>, std::string> create_sdl_gl_context(SDL_Window* window) {
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    // Some drivers refuse the robustness flags; the reset status is still read without them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    context = SDL_GL_CreateContext(window);
  }
  if (context == nullptr)
    return std::unexpected(
        fmt::format("SDL could not create an OpenGL 4.5 core context: {}", SDL_GetError()));
  auto out = std::make_unique<SdlGlContext>(window, context);
  if (!out->make_current())
    return std::unexpected(fmt::format("SDL_GL_MakeCurrent failed: {}", SDL_GetError()));
  return out;
}

}  // namespace quoril::gpu
