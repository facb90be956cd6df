// The selection on the canvas and under the brush: the GPU copies of the mask (the R8
// coverage that limits the live stroke, the red tint of Quick Mask), the marching outline,
// strokes limited to the selection, and Quick Mask strokes that edit the selection.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "canvas/stroke_tiles.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_blob.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace {

// Quick Mask shows protected (unselected) pixels in red at this strength.
constexpr unsigned kTintAlpha = 128;

// The mask's changes since the last frame go to every GPU copy.
void take_mask_changes(SelectionHost& h) {
  SelectionMask& mask = h.session.mask;
  if (!mask.upload_pending) return;
  const PixelRect r = *std::exchange(mask.upload_pending, std::nullopt);
  for (MaskTexture* t : {&h.gpu, &h.tint}) t->pending = t->pending ? union_rect(*t->pending, r) : r;
  h.outline_stale = true;
}

// The texture sized to the mask on the App's device; made (and marked whole) when missing.
bool ensure_texture(AppCore& app, MaskTexture& t, const SelectionMask& mask, gpu::TextureFormat format, const char* label) {
  if (!app.device || mask.width == 0 || mask.height == 0) return false;
  if (t.texture && t.device == app.device.get() && t.width == mask.width && t.height == mask.height) return true;
  t.texture = app.device->create_texture({label,
                                          {std::uint32_t(mask.width), std::uint32_t(mask.height), 1},
                                          1,
                                          gpu::TextureDimension::D2,
                                          format,
                                          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
                                          {}});
  t.view = t.texture->create_view();
  t.device = app.device.get();
  t.width = mask.width;
  t.height = mask.height;
  t.pending = PixelRect{0, 0, mask.width - 1, mask.height - 1};
  return true;
}

// The rectangle still to copy, when it lies on the mask.
std::optional<PixelRect> take_pending(MaskTexture& t, const SelectionMask& mask) {
  const auto r = std::exchange(t.pending, std::nullopt);
  if (!r || r->x1 < r->x0 || r->y1 < r->y0 || r->x1 >= mask.width || r->y1 >= mask.height) return std::nullopt;
  return r;
}

void upload_coverage(AppCore& app, SelectionHost& h) {
  const SelectionMask& mask = h.session.mask;
  if (!ensure_texture(app, h.gpu, mask, gpu::TextureFormat::R8Unorm, "selection")) return;
  const auto r = take_pending(h.gpu, mask);
  if (!r) return;
  const std::uint64_t first = r->y0 * mask.width + r->x0;
  const std::uint64_t last = r->y1 * mask.width + r->x1;
  app.device->queue().write_texture({h.gpu.texture, 0, {std::uint32_t(r->x0), std::uint32_t(r->y0), 0}},
                                    std::span(mask.selection_plane).subspan(first, last - first + 1),
                                    {0, std::uint32_t(mask.width), std::uint32_t(r->y1 - r->y0 + 1)},
                                    {std::uint32_t(r->x1 - r->x0 + 1), std::uint32_t(r->y1 - r->y0 + 1), 1});
}

// Straight red over the protected part, stronger where less is selected.
void upload_tint(AppCore& app, SelectionHost& h) {
  const SelectionMask& mask = h.session.mask;
  if (!ensure_texture(app, h.tint, mask, gpu::TextureFormat::Rgba8Unorm, "quick mask")) return;
  const auto r = take_pending(h.tint, mask);
  if (!r) return;
  const std::uint64_t w = r->x1 - r->x0 + 1, rows = r->y1 - r->y0 + 1;
  std::vector<std::uint8_t> rgba(w * rows * 4);
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* cover = mask.selection_plane.data() + (r->y0 + y) * mask.width + r->x0;
    std::uint8_t* px = rgba.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x) {
      px[x * 4] = 255;
      px[x * 4 + 3] = std::uint8_t((255u - cover[x]) * kTintAlpha / 255u);
    }
  }
  app.device->queue().write_texture({h.tint.texture, 0, {std::uint32_t(r->x0), std::uint32_t(r->y0), 0}}, rgba,
                                    {0, std::uint32_t(w * 4), std::uint32_t(rows)},
                                    {std::uint32_t(w), std::uint32_t(rows), 1});
}

ImTextureID texture_id(const gpu::Texture& t) { return reinterpret_cast<ImTextureID>(std::uintptr_t{t.gl_name()}); }

// Dashes of 4 window pixels, dark and light, along one run, shifted `phase` pixels along
// the screen grid.
void draw_ants(ImDrawList* list, ImVec2 a, ImVec2 b, float phase) {
  constexpr float kDash = float(kAntsDash);
  const ImU32 light = IM_COL32(255, 255, 255, 255), dark = IM_COL32(0, 0, 0, 255);
  list->AddLine(a, b, light, 1.0f);
  const float length = std::hypot(b.x - a.x, b.y - a.y);
  if (!(length > 0.0f)) return;
  const float dx = (b.x - a.x) / length, dy = (b.y - a.y) / length;
  // Dashes keep their place on the screen grid, so adjoining runs continue the pattern.
  const float start = std::fmod(a.x + a.y + 2 * kDash - phase, 2 * kDash);
  for (float t = -start; t < length; t += 2 * kDash) {
    const float t0 = std::max(t, 0.0f), t1 = std::min(t + kDash, length);
    if (t1 > t0) list->AddLine({a.x + dx * t0, a.y + dy * t0}, {a.x + dx * t1, a.y + dy * t1}, dark, 1.0f);
  }
}

// Quick Mask on the canvas: the protected part in red, and the stroke being drawn (red where
// it protects, pale where the eraser selects) until it is applied.
void draw_quick_mask(CanvasPart& app, SelectionHost& h, ImDrawList* list, const ViewMapping& m) {
  upload_tint(app, h);
  // The canvas corners in the window, so the tint follows a turned or mirrored view.
  std::array<ImVec2, 4> q;
  const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {double(h.width), 0}, {double(h.width), double(h.height)}, {0, double(h.height)}}};
  for (std::size_t i = 0; i < q.size(); ++i) {
    const auto w = m.to_window(corners[i][0], corners[i][1]);
    q[i] = ImVec2(float(w[0]), float(w[1]));
  }
  const ImVec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  if (h.tint.texture) list->AddImageQuad(texture_id(*h.tint.texture), q[0], q[1], q[2], q[3], uv[0], uv[1], uv[2], uv[3]);
  if (const auto stroke = open_stroke_texture(app)) {
    // Quick Mask strokes are drawn white, so the tint alone gives their colour.
    const ImU32 tint = stroke->erases ? IM_COL32(255, 255, 255, 110) : IM_COL32(255, 0, 0, kTintAlpha);
    // The stroke is kept by the tiles it reached, each a slot of an atlas page.
    const double side = kTileSize;
    const std::uint64_t across = (h.width + kTileSize - 1) / kTileSize;
    stroke->tiles->for_each_slot([&](std::uint64_t tile, const StrokeTileSlot& slot) {
      const double x = double(tile % across) * side, y = double(tile / across) * side;
      std::array<ImVec2, 4> c;
      const std::array<std::array<double, 2>, 4> at{{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
      for (std::size_t i = 0; i < c.size(); ++i) {
        const auto w = m.to_window(at[i][0], at[i][1]);
        c[i] = ImVec2(float(w[0]), float(w[1]));
      }
      const float u0 = slot.uv[0], v0 = slot.uv[1], u1 = u0 + slot.uv[2], v1 = v0 + slot.uv[3];
      list->AddImageQuad(texture_id(*slot.page), c[0], c[1], c[2], c[3], {u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, tint);
    });
  }
}

}  // namespace

void draw_selection_overlay(SelectionPart& app, const UiRect& canvas) {
  SelectionHost* h = live_host(app);
  if (!h) return;
  h->canvas_area = canvas;
  if (step_selection_preview(h->gesture, h->session)) h->outline_stale = true;
  take_mask_changes(*h);
  // An empty selection limits nothing: its GPU copy is made when something is first selected.
  if (h->session.mask.non_empty) upload_coverage(app, *h);
  if (!h->quick_mask.on && h->tint.texture) h->tint = MaskTexture{};  // its memory is not kept
  if (h->outline_stale) {
    h->outline = selection_outline(h->session.mask);
    h->outline_stale = false;
  }
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  h->outline_shown = false;
  if (h->quick_mask.on) {
    // The whole canvas viewport, not the overlay window's padded clip.
    list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), false);
    draw_quick_mask(app, *h, list, *mapping);
    list->PopClipRect();
    return;  // the red stands for the selection; no outline over it
  }
  const float phase = float(ants_phase(std::chrono::steady_clock::now().time_since_epoch()));
  for (const OutlineRun& r : h->outline) {
    const auto a = mapping->to_window(r.x0, r.y0), b = mapping->to_window(r.x1, r.y1);
    draw_ants(list, {float(a[0]), float(a[1])}, {float(b[0]), float(b[1])}, phase);
  }
  h->outline_shown = !h->outline.empty();
}

void draw_zoom_box_overlay(CanvasPart& app, const UiRect& canvas) {
  const auto box = zoom_tool_box(app);
  if (!box) return;
  const float x0 = float(std::min((*box)[0], (*box)[2])), x1 = float(std::max((*box)[0], (*box)[2]));
  const float y0 = float(std::min((*box)[1], (*box)[3])), y1 = float(std::max((*box)[1], (*box)[3]));
  if (x1 - x0 < 1.0f && y1 - y0 < 1.0f) return;  // a click, not yet a box
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  const float phase = float(ants_phase(std::chrono::steady_clock::now().time_since_epoch()));
  // On whole pixels (the draw list centres lines on them), so each edge is one crisp pixel.
  const ImVec2 a(std::floor(x0), std::floor(y0)), b(std::floor(x1), std::floor(y1));
  draw_ants(list, a, {b.x, a.y}, phase);
  draw_ants(list, {b.x, a.y}, b, phase);
  draw_ants(list, {a.x, b.y}, b, phase);
  draw_ants(list, a, {a.x, b.y}, phase);
  list->PopClipRect();
}

int ants_phase(std::chrono::nanoseconds clock) {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(clock) / kAntsStep;
  const auto period = 2 * kAntsDash;
  return int(((ticks % period) + period) % period);
}

std::optional<std::chrono::milliseconds> selection_outline_redraw_delay(SelectionPart& app) {
  const SelectionHost* h = live_host(app);
  if (!h || !h->outline_shown) return std::nullopt;
  return kAntsStep;
}

std::shared_ptr<gpu::TextureView> selection_mask_view(SelectionPart& app) {
  SelectionHost* h = live_host(app);
  if (!h || !h->session.mask.non_empty) return nullptr;
  take_mask_changes(*h);
  upload_coverage(app, *h);
  return h->gpu.view;
}

bool quick_mask_active(SelectionPart& app) {
  SelectionHost* h = live_host(app);
  return h && h->quick_mask.on;
}

std::shared_ptr<gpu::TextureView> live_stroke_clip_view(SelectionPart& app) {
  return quick_mask_active(app) ? nullptr : selection_mask_view(app);
}

void clip_paint_to_live_selection(SelectionPart& app, std::span<std::uint8_t> rgba, const PixelRect& rect) {
  SelectionHost* h = live_host(app);
  if (!h || h->quick_mask.on) return;
  clip_paint_to_selection(h->session.mask, rgba, rect);
}

namespace {

// Coverage given as RGBA rows over `origin` (`stride` pixels a row), applied inside `rect`,
// the part of it on the canvas.
void quick_mask_rows(DocumentsPart& app, SelectionHost& h, std::span<const std::uint8_t> rgba, std::uint64_t origin_x,
                     std::uint64_t origin_y, std::uint64_t stride, const PixelRect& rect, bool erases, float strength) {
  const auto r = quick_mask_stroke_rect(h.session.mask, rect);
  if (!r) return;
  // The rows inside the rectangle, as the selection edit takes them.
  const std::uint64_t w = r->x1 - r->x0 + 1;
  std::vector<std::uint8_t> rows(w * (r->y1 - r->y0 + 1) * 4);
  for (std::uint64_t y = r->y0; y <= r->y1; ++y)
    std::copy_n(rgba.data() + ((y - origin_y) * stride + (r->x0 - origin_x)) * 4, w * 4,
                rows.data() + (y - r->y0) * w * 4);
  const auto status = apply_stroke_to_selection(h.quick_mask, h.session, *app.live->content.undo_history, *r,
                                                std::span<const std::uint8_t>(rows),
                                                erases ? StrokeEffect::Select : StrokeEffect::Protect, strength);
  if (status) show_status(app, status->title, status->detail, false);
  selection_changed(app, h);
}

}  // namespace

void quick_mask_stroke(SelectionPart& app, std::span<const std::uint8_t> stroke_rgba, const PixelRect& rect, bool erases,
                       float strength) {
  SelectionHost* h = live_host(app);
  if (!h || stroke_rgba.size() != h->width * h->height * 4) return;
  quick_mask_rows(app, *h, stroke_rgba, 0, 0, h->width, rect, erases, strength);
}

void quick_mask_patch(SelectionPart& app, std::span<const std::uint8_t> rgba, const PixelRect& rect) {
  SelectionHost* h = live_host(app);
  if (!h || !h->quick_mask.on || rect.x1 < rect.x0 || rect.y1 < rect.y0) return;
  const std::uint64_t w = rect.x1 - rect.x0 + 1, ht = rect.y1 - rect.y0 + 1;
  if (w > h->width || ht > h->height || rgba.size() != w * ht * 4) return;
  quick_mask_rows(app, *h, rgba, rect.x0, rect.y0, w, rect, false, 1.0f);
}

}  // namespace quoril
