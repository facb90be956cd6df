/*
 * Draws a hue ring around a saturation and value square as vertex-coloured meshes, and turns mouse
 * input on them into a new colour. Each frame color_wheel lays out the geometry, recovers the HSV
 * state, lets wheel_press decide what a press grabs and wheel_apply move the values, then paints
 * the result. The HSV memo, the drag and both meshes persist in the context's memory under four
 * neighbouring keys. Hues are in turns and run clockwise on screen, because y points down.
 */
#include "ui/color_panels/color_wheel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "ui/gui/id_memory.h"
#include "ui/gui/palette.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// Pairs the colour handed out last with the exact HSV behind it, since bytes alone lose the hue of
// a grey and the saturation of black.
struct WheelMemory {
  Rgb8 rgb{};
  Hsv hsv;
};

// A coloured triangle mesh in points, built once per key and kept in the context's memory.
struct Mesh {
  std::vector<ImVec2> pos;
  std::vector<ImU32> col;
  std::vector<std::uint16_t> idx;
};
// The size of -1 matches no real wheel, so the first frame builds the mesh. Copies of the cache
// share that mesh through the pointer.
struct RingCache {
  UiPoint c;
  float size = -1;
  std::shared_ptr<const Mesh> mesh;
};
// Also keyed by hue, because every vertex colour of the square depends on it.
struct SquareCache {
  UiPoint c;
  float size = -1, hue = -1;
  std::shared_ptr<const Mesh> mesh;
};

ImU32 opaque_u32(Rgb8 c, std::uint8_t a = 255) { return IM_COL32(c[0], c[1], c[2], a); }

// Segments of a ring between two radii, each vertex coloured by `color(angle)`.
void add_ring(Mesh& m, UiPoint c, float r_in, float r_out, int segments, float from_angle, float step,
              const auto& color) {
  for (int i = 0; i < segments; ++i) {
    // Each segment owns four vertices and shares none with its neighbour. The 16-bit indices are
    // ample: 64 segments need 256 vertices.
    const auto base = static_cast<std::uint16_t>(m.pos.size());
    for (float a : {from_angle + step * static_cast<float>(i), from_angle + step * static_cast<float>(i + 1)}) {
      const ImU32 col = color(a);
      m.pos.push_back({c.x + r_out * std::cos(a), c.y + r_out * std::sin(a)});
      m.col.push_back(col);
      m.pos.push_back({c.x + r_in * std::cos(a), c.y + r_in * std::sin(a)});
      m.col.push_back(col);
    }
    // vertices: outer i, inner i, outer i+1, inner i+1
    const std::uint16_t oi = base, ii = base + 1, on = base + 2, in = base + 3;
    for (std::uint16_t v : {oi, ii, on, ii, in, on}) m.idx.push_back(v);
  }
}

void paint_mesh(ImDrawList* dl, const Mesh& m) {
  if (m.idx.empty()) return;
  dl->PrimReserve(static_cast<int>(m.idx.size()), static_cast<int>(m.pos.size()));
  // The white texel leaves the vertex colours unchanged when the texture is multiplied in.
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  // Read after PrimReserve, which may restart the numbering, and before PrimWriteVtx, which
  // advances it. The mesh's own indices start at 0 and are shifted by this base.
  const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (std::size_t i = 0; i < m.pos.size(); ++i) dl->PrimWriteVtx(m.pos[i], uv, m.col[i]);
  for (std::uint16_t i : m.idx) dl->PrimWriteIdx(static_cast<ImDrawIdx>(first + i));
}

std::shared_ptr<const Mesh> build_ring(const WheelGeometry& g) {
  auto m = std::make_shared<Mesh>();
  add_ring(*m, g.c, g.inner, g.outer, 64, 0.0f, kTau / 64, [](float a) {
    return opaque_u32(hsv_to_rgb({a / kTau, 1, 1}));
  });
  return m;
}

std::shared_ptr<const Mesh> build_square(const WheelGeometry& g, float hue) {
  auto m = std::make_shared<Mesh>();
  const UiRect& q = g.square;
  // 13 by 13 vertices bound 12 by 12 cells. Saturation grows to the right and value falls
  // downwards; the colours between vertices are interpolated.
  for (int j = 0; j <= 12; ++j)
    for (int k = 0; k <= 12; ++k) {
      m->pos.push_back({q.min.x + q.width() * static_cast<float>(k) / 12, q.min.y + q.height() * static_cast<float>(j) / 12});
      m->col.push_back(opaque_u32(hsv_to_rgb({hue, static_cast<float>(k) / 12, 1 - static_cast<float>(j) / 12})));
    }
  for (int j = 0; j < 12; ++j)
    for (int k = 0; k < 12; ++k) {
      // The cell's top left vertex, with the row below 13 further on: row 1, column 2 uses 15, 16,
      // 28 and 29.
      const int b = j * 13 + k;
      for (int v : {b, b + 1, b + 13, b + 1, b + 14, b + 13}) m->idx.push_back(static_cast<std::uint16_t>(v));
    }
  return m;
}

float angle_distance_deg(float a, float b) {
  // Goes the short way round the circle: 350 and 10 differ by 340, which gives 20.
  float d = std::fmod(std::fabs(a - b), 360.0f);
  return d > 180 ? 360 - d : d;
}

}  // namespace

// Offsets from the main hue in turns: 0.5 is 180 degrees, 1/3 is 120 and 1/12 is 30.
std::vector<float> harmony_offsets(HarmonyMode mode) {
  switch (mode) {
    case HarmonyMode::Complementary: return {0.5f};
    case HarmonyMode::Triadic: return {1.0f / 3, -1.0f / 3};
    case HarmonyMode::Analogous: return {1.0f / 12, -1.0f / 12};
    case HarmonyMode::Off: break;
  }
  return {};
}

float wrap_hue(float h) {
  h -= std::floor(h);
  // -0.25 wraps to 0.75, but a tiny negative hue rounds up to exactly 1 in float and has to become
  // 0 to stay below 1.
  return h >= 1.0f ? 0.0f : h;
}

float wheel_size(float available_width) { return std::clamp(available_width, 96.0f, 188.0f); }

WheelGeometry wheel_geometry(UiPoint top_left, float size) {
  WheelGeometry g;
  g.size = size;
  g.c = {top_left.x + size / 2, top_left.y + size / 2};
  g.outer = size / 2 - 1;
  g.ring = 0.16f * g.outer;
  g.inner = g.outer - g.ring;
  g.middle = (g.outer + g.inner) / 2;
  // Half the square's side. Its corners lie at about 0.95 of the inner radius, so the square fits
  // inside the ring: a size of 188 gives an inner radius of 78.12 and corners about 74 from the
  // centre.
  const float a = 0.67f * g.inner;
  g.square = UiRect::from_min_max(g.c.x - a, g.c.y - a, g.c.x + a, g.c.y + a);
  return g;
}

WheelPress wheel_press(const WheelGeometry& g, UiPoint p, float hue, HarmonyMode mode) {
  WheelPress out;
  // Markers sit on the ring, so they are tested before it. A hit returns without a drag; otherwise
  // holding the button would pull the hue away from the marker to the pointer.
  for (float off : harmony_offsets(mode)) {
    const float h = wrap_hue(hue + off);
    const UiPoint mk{g.c.x + g.middle * std::cos(kTau * h), g.c.y + g.middle * std::sin(kTau * h)};
    if (std::hypot(p.x - mk.x, p.y - mk.y) <= 0.75f * g.ring) {
      out.marker_hue = h;
      return out;
    }
  }
  const float d = std::hypot(p.x - g.c.x, p.y - g.c.y);
  // The ring can be grabbed 1 point inside and 2 points outside its drawn edges. A press in the
  // gap between ring and square, or beyond both, leaves the drag inactive.
  if (d >= g.inner - 1 && d <= g.outer + 2) {
    out.drag = {true, WheelTarget::Ring};
  } else {
    out.drag = {g.square.contains(p), WheelTarget::Square};
  }
  return out;
}

void wheel_apply(const WheelGeometry& g, WheelTarget target, UiPoint p, Hsv& hsv) {
  if (target == WheelTarget::Ring) {
    // Distance from the centre is ignored, so a ring drag can leave the ring. The angle covers
    // -0.5 to 0.5 turns before wrapping: straight up is -0.25 and becomes 0.75.
    hsv.h = wrap_hue(std::atan2(p.y - g.c.y, p.x - g.c.x) / kTau);
  } else {
    hsv.s = std::clamp((p.x - g.square.min.x) / g.square.width(), 0.0f, 1.0f);
    hsv.v = 1 - std::clamp((p.y - g.square.min.y) / g.square.height(), 0.0f, 1.0f);
  }
}

ColorWheelResult color_wheel(UiContext& context, Rgb8 rgb, HarmonyMode mode) {
  const float size = wheel_size(ImGui::GetContentRegionAvail().x);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID("##color_wheel");
  const WheelGeometry g = wheel_geometry({origin.x, origin.y}, size);
  ImGui::InvisibleButton("##color_wheel", ImVec2(size, size));
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const bool drag_start = ImGui::IsItemActivated();
  const bool drag_end = ImGui::IsItemDeactivated();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(origin, ImVec2(origin.x + size, origin.y + size), true);

  IdMemory& mem = context.memory();
  // Per-wheel slots: the HSV memo, the drag, the ring and the square meshes.
  const std::uint64_t key = std::uint64_t{id} << 8;
  Hsv hsv;
  // Valid while the caller still passes the colour returned last; a colour set elsewhere is
  // converted afresh.
  if (const WheelMemory* m = mem.get<WheelMemory>(key); m && m->rgb == rgb) {
    hsv = m->hsv;
  } else {
    hsv = rgb_to_hsv(rgb);
  }
  // The id was shifted left by 8 bits, so these small offsets cannot run into another wheel's
  // keys.
  WheelDrag drag = mem.get_or<WheelDrag>(key + 1, WheelDrag{});
  bool changed = false;

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid(&mouse)) {
    const UiPoint p{mouse.x, mouse.y};
    if (drag_start || clicked) {
      const WheelPress press = wheel_press(g, p, hsv.h, mode);
      if (press.marker_hue) {
        hsv.h = *press.marker_hue;
        changed = true;
      }
      // Taken from the press and kept for the whole drag, so a ring drag that crosses the square
      // still changes hue.
      drag = press.drag;
    }
    if ((held || clicked) && drag.active) {
      wheel_apply(g, drag.target, p, hsv);
      changed = true;
    }
  }
  if (drag_end) drag.active = false;
  mem.set(key + 1, drag);

  // Ring and square meshes, rebuilt only when their keys change.
  RingCache ring = mem.get_or<RingCache>(key + 2, RingCache{});
  // Vertices hold absolute positions, so moving or scrolling the wheel also rebuilds the mesh.
  if (!(ring.c == g.c) || ring.size != size || !ring.mesh) ring = {g.c, size, build_ring(g)};
  mem.set(key + 2, ring);
  paint_mesh(dl, *ring.mesh);
  SquareCache sq = mem.get_or<SquareCache>(key + 3, SquareCache{});
  if (!(sq.c == g.c) || sq.size != size || sq.hue != hsv.h || !sq.mesh) sq = {g.c, size, hsv.h, build_square(g, hsv.h)};
  mem.set(key + 3, sq);
  paint_mesh(dl, *sq.mesh);
  const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  dl->AddRect({g.square.min.x, g.square.min.y}, {g.square.max.x, g.square.max.y},
              ImGui::ColorConvertFloat4ToU32(ImVec4(text.x, text.y, text.z, 60.0f / 255.0f)), 0, 0, 1.0f);

  ColorWheelResult result;
  const auto offsets = harmony_offsets(mode);
  if (!offsets.empty()) {
    // Dim the ring except near the main hue and the harmony hues.
    const float main_deg = hsv.h * 360;
    std::vector<float> keep{main_deg};
    for (float off : offsets) keep.push_back(wrap_hue(hsv.h + off) * 360);
    // Analogous hues lie 30 degrees either side of the main one, so a single arc of 42 degrees
    // each way covers all three with a 12 degree margin. The other modes keep a separate 12 degree
    // window around each hue.
    const float half = mode == HarmonyMode::Analogous ? 30.0f + 12.0f : 12.0f;
    Mesh dim;
    const ImU32 shade = IM_COL32(6, 7, 10, 232);
    for (int i = 0; i < 120; ++i) {
      // The ring is dimmed in 120 steps of 3 degrees, each judged by its middle: step 0 by 1.5,
      // step 1 by 4.5.
      const float mid = 3.0f * static_cast<float>(i) + 1.5f;
      const bool near = mode == HarmonyMode::Analogous
                            ? angle_distance_deg(mid, main_deg) <= half
                            : std::any_of(keep.begin(), keep.end(), [&](float k) { return angle_distance_deg(mid, k) <= half; });
      if (!near)
        add_ring(dim, g.c, g.inner - 2, g.outer + 2, 1, kTau * static_cast<float>(i) / 120, kTau / 120,
                 [&](float) { return shade; });
    }
    paint_mesh(dl, dim);
    for (float off : offsets) {
      const float h = wrap_hue(hsv.h + off);
      const Rgb8 c = hsv_to_rgb({h, hsv.s, hsv.v});
      result.harmony_colors.push_back(c);
      const ImVec2 mk{g.c.x + g.middle * std::cos(kTau * h), g.c.y + g.middle * std::sin(kTau * h)};
      const float r = 0.38f * g.ring;
      dl->AddCircleFilled(mk, r, opaque_u32(c), 24);
      dl->AddCircle(mk, r, IM_COL32_WHITE, 24, 1.6f);
      dl->AddCircle(mk, r + 1, IM_COL32(0, 0, 0, 160), 24, 1.0f);
    }
  }
  const ImVec2 hm{g.c.x + g.middle * std::cos(kTau * hsv.h), g.c.y + g.middle * std::sin(kTau * hsv.h)};
  dl->AddCircle(hm, g.ring / 2, IM_COL32_WHITE, 24, 2.0f);
  dl->AddCircle(hm, g.ring / 2 + 1, IM_COL32(0, 0, 0, 160), 24, 1.0f);
  // The inverse of wheel_apply: value is measured up from the bottom edge.
  const ImVec2 sv{g.square.min.x + g.square.width() * hsv.s, g.square.max.y - g.square.height() * hsv.v};
  // Black on the brighter half and white on the darker, so that the marker stands out.
  dl->AddCircle(sv, 5, hsv.v > 0.5f ? IM_COL32_BLACK : IM_COL32_WHITE, 20, 1.6f);
  dl->PopClipRect();

  const Rgb8 converted = hsv_to_rgb(hsv);
  // The key is the very colour returned below, so the next frame finds this HSV again. Without a
  // change the incoming bytes are kept, so rounding in the conversion cannot alter the colour.
  mem.set(key, WheelMemory{changed ? converted : rgb, hsv});
  result.changed = changed;
  result.rgb = changed ? converted : rgb;
  return result;
}

}  // namespace quoril
