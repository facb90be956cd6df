/*
 * Puts a window's surface on screen only when its colours meet the sRGB contract, and works out
 * where the canvas sits inside the window. Both contract checks run through one helper, which
 * probes the live surface; reconfiguring or rechecking a surface turns a breach into a report,
 * while replacing a surface returns it to the caller as an error. The WindowSurface passed in
 * holds the shared state, and its stored configuration is what a later reconfigure or replacement
 * starts from. Layout is plain arithmetic on sizes, done after the surface has taken its new size.
 */
#include "canvas/window_surface.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quoril {
namespace {

void report_breach(WindowSurface& ws, const std::expected<void, std::string>& check) {
  if (!check) report_surface_color_contract_failure(ws.fault_sink, ws.label, check.error());
}

template <typename T>
bool contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The format is compared before the surface is probed, so a wrong format fails without the sRGB
// state being applied. A failed probe passes its own text on; otherwise all three flags must be
// right, and the message lists them together.
std::expected<void, std::string> contract(WindowSurface& ws,
                                          const gpu::SurfaceConfiguration& config, bool apply) {
  if (config.format != gpu::TextureFormat::Bgra8UnormSrgb)
    return std::unexpected(
        fmt::format("the OpenGL presentation surface format {} is not BGRA8 sRGB",
                    gpu::format_name(config.format)));
  auto state = probe_layer_color_state(ws, apply);
  if (!state) return std::unexpected(state.error());
  if (state->attached && state->matches_srgb && !state->extended_range) return {};
  return std::unexpected(fmt::format(
      "OpenGL source color contract failed: attached={} matches_srgb={} extended_range={}",
      state->attached, state->matches_srgb, state->extended_range));
}

}  // namespace

std::expected<LayerColorState, std::string> probe_layer_color_state(WindowSurface& ws, bool apply) {
  if (!ws.device || !ws.device->on_main_thread())
    return std::unexpected(
        std::string("OpenGL source color contract setup must run on the main thread"));
  if (!ws.surface)
    return std::unexpected(std::string("the presentation surface is not backed by OpenGL"));
  auto s = ws.surface->color_state(apply);
  if (!s) return std::unexpected(s.error());
  // An unattached surface reports matches_srgb as false whatever its encoding says, so the flag is
  // never true alone.
  return LayerColorState{s->attached, s->attached && s->srgb_encoding, s->extended_range};
}

std::expected<void, std::string> check_surface_color_contract(
    WindowSurface& ws, const gpu::SurfaceConfiguration& config) {
  return contract(ws, config, true);
}

std::expected<void, std::string> verify_surface_color_contract(
    WindowSurface& ws, const gpu::SurfaceConfiguration& config) {
  return contract(ws, config, false);
}

void reconfigure_surface(WindowSurface& ws) {
  if (!ws.surface) return;
  // Configuring comes first because the contract is checked against the surface as it now stands,
  // with sRGB encoding applied again.
  ws.surface->configure(*ws.device, ws.configuration);
  if (ws.surface) report_breach(ws, check_surface_color_contract(ws, ws.configuration));
}

void recheck_surface_color(WindowSurface& ws) {
  if (!ws.surface) return;
  report_breach(ws, verify_surface_color_contract(ws, ws.configuration));
}

std::string SurfaceReplaceError::message() const {
  // The final else takes ColorContract, so a new alternative needs its own branch above it.
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CreateSurface>) {
          return fmt::format("create_surface: {}", v.text);
        } else if constexpr (std::is_same_v<T, UnsupportedFormat>) {
          return fmt::format("replacement surface does not support active format {}",
                             gpu::format_name(v.format));
        } else if constexpr (std::is_same_v<T, NoPresentMode>) {
          return "replacement surface exposes no present mode";
        } else if constexpr (std::is_same_v<T, NoAlphaMode>) {
          return "replacement surface exposes no alpha mode";
        } else {
          return fmt::format("replacement surface color contract failed: {}", v.text);
        }
      },
      value);
}

std::expected<void, SurfaceReplaceError> create_window_surface(WindowSurface& ws,
                                                               const SurfaceFactory& make_surface) {
  auto made = make_surface();
  if (!made)
    return std::unexpected(SurfaceReplaceError(SurfaceReplaceError::CreateSurface{made.error()}));
  std::shared_ptr<gpu::Surface> fresh = std::move(*made);
  // The window may have no surface yet, but its device is dereferenced here and must be set.
  const gpu::SurfaceCapabilities caps = fresh->capabilities(*ws.device);
  gpu::SurfaceConfiguration config = ws.configuration;
  if (!contains(caps.formats, config.format))
    return std::unexpected(
        SurfaceReplaceError(SurfaceReplaceError::UnsupportedFormat{config.format}));
  // Unlike the format, the present mode may be swapped: Fifo if listed, otherwise the first mode
  // offered. Only an empty list is an error.
  if (!contains(caps.present_modes, config.present_mode)) {
    if (caps.present_modes.empty())
      return std::unexpected(SurfaceReplaceError(SurfaceReplaceError::NoPresentMode{}));
    config.present_mode = contains(caps.present_modes, gpu::PresentMode::Fifo)
                              ? gpu::PresentMode::Fifo
                              : caps.present_modes.front();
  }
  if (!contains(caps.alpha_modes, config.alpha_mode)) {
    if (caps.alpha_modes.empty())
      return std::unexpected(SurfaceReplaceError(SurfaceReplaceError::NoAlphaMode{}));
    config.alpha_mode = caps.alpha_modes.front();
  }
  fresh->configure(*ws.device, config);
  // The contract is checked on the new surface before it replaces the old one.
  WindowSurface trial{fresh, ws.device, config, ws.fault_sink, ws.label};
  // The check only returns the breach, and report_surface_recreation_failure can queue it later.
  // Returning here drops the new surface with its trial window, leaving ws as it was.
  if (auto c = check_surface_color_contract(trial, config); !c)
    return std::unexpected(SurfaceReplaceError(SurfaceReplaceError::ColorContract{c.error()}));
  // Both members change only after the last failure return, so the stored configuration, including
  // any substituted modes, describes the surface in place.
  ws.configuration = std::move(config);
  ws.surface = std::move(fresh);
  return {};
}

bool report_surface_recreation_failure(const GpuFaultSink& sink, std::string_view label,
                                       const SurfaceReplaceError& error) {
  // A surface that could not be made queues nothing, and false tells the caller so.
  if (std::holds_alternative<SurfaceReplaceError::CreateSurface>(error.value)) return false;
  if (const auto* c = std::get_if<SurfaceReplaceError::ColorContract>(&error.value)) {
    report_surface_color_contract_failure(sink, label, c->text);
    return true;
  }
  queue_gpu_fault(sink, {sanitize_fault_detail(fmt::format("{} surface recreation failed: {}",
                                                           label, error.message())),
                         GpuFaultKind::Validation});
  return true;
}

bool has_pending_gpu_fault(const WindowSurface& ws) {
  return ws.fault_sink.mailbox && ws.fault_sink.mailbox->non_validation_pending();
}

// The margins scale with s and are fixed in size otherwise. At s = 1 a 1920 x 1080 window gives
// the area 52, 64, 1564, 988, which leaves 304 pixels on the right and 28 at the bottom.
MainCanvasLayout fit_main_canvas(uint32_t width, uint32_t height, float s, CanvasSize canvas) {
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  return fit_canvas_in_area(width, height,
                            {52.0f * s, 64.0f * s, std::max(W - 356.0f * s, 1.0f), std::max(H - 92.0f * s, 1.0f)},
                            canvas);
}

MainCanvasLayout fit_canvas_in_area(uint32_t width, uint32_t height, std::array<float, 4> area, CanvasSize canvas) {
  // Zero sides count as 1 here and below, since they are used as divisors.
  const float W = static_cast<float>(width == 0 ? 1 : width), H = static_cast<float>(height == 0 ? 1 : height);
  MainCanvasLayout out;
  const float vx = area[0], vy = area[1];
  const float vw = std::max(area[2], 1.0f), vh = std::max(area[3], 1.0f);
  out.viewport = {vx, vy, vw, vh};
  const float cw = canvas.width == 0 ? 1.0f : static_cast<float>(canvas.width);
  const float ch = canvas.height == 0 ? 1.0f : static_cast<float>(canvas.height);
  const float a = cw / ch;
  const float fw = 0.96f * vw, fh = 0.96f * vh;
  float qw, qh;
  // The quad keeps the canvas's aspect inside 96% of the area, and the tighter side decides. A
  // square canvas in a 1000 x 500 area has fw = 960 and fh = 480; 480 is less than 960, so the
  // quad is 480 x 480.
  if (fh < fw / a) {
    qw = a * fh, qh = fh;
  } else {
    qw = fw, qh = fw / a;
  }
  const float cx = vx + vw / 2.0f, cy = vy + vh / 2.0f;
  // Pixel y grows downwards and NDC y upwards, hence the reversed sign: cy = 0 maps to 1.
  const float ncx = 2.0f * cx / W - 1.0f, ncy = 1.0f - 2.0f * cy / H;
  // NDC is 2 units wide, so qw / W is already a half extent: 480 of 1920 pixels gives 0.25 on
  // either side of the centre.
  const float hx = qw / W, hy = qh / H;
  out.placement = {ncx, ncy, hx, hy};
  const float left = ncx - hx, right = ncx + hx, bottom = ncy - hy, top = ncy + hy;
  out.vertices = {left, bottom, 0, 1, right, bottom, 1, 1, right, top, 1, 0, left, top, 0, 0};
  return out;
}

std::optional<MainCanvasLayout> resize_main_surface(
    WindowSurface& ws, uint32_t width, uint32_t height, float scale, CanvasSize canvas,
    const std::shared_ptr<gpu::Buffer>& vertex_buffer) {
  // Leaving before the stores keeps the last non-zero size in the configuration.
  if (width == 0 || height == 0) return std::nullopt;
  // The size must be stored first, because reconfigure_surface reads it from the configuration.
  ws.configuration.width = width;
  ws.configuration.height = height;
  reconfigure_surface(ws);
  MainCanvasLayout layout = fit_main_canvas(width, height, scale, canvas);
  if (vertex_buffer && ws.device) {
    uint8_t bytes[sizeof(layout.vertices)];
    std::memcpy(bytes, layout.vertices.data(), sizeof(bytes));
    ws.device->queue().write_buffer(vertex_buffer, 0, bytes);
  }
  return layout;
}

}  // namespace quoril
