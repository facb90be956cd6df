// The painter: the shapes the interface draws, behind a small interface so that overlays,
// placeholders and menus can be drawn into the toolkit (DrawListPainter) or recorded for
// tests (RecordingPainter) without pixels.
//
// Positions and sizes are in points; colours are premultiplied (converted for the toolkit
// by the draw-list painter only).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/gui/fonts.h"
#include "ui/gui/palette.h"
#include "ui/gui/ui_rect.h"

struct ImDrawList;

namespace quoril {

class UiContext;

struct Stroke {
  float width = 1.0f;
  Rgba8 color;
  bool is_visible() const { return width > 0 && color != Rgba8{}; }
  bool operator==(const Stroke&) const = default;
};

// Where a text's anchor point lies on its box: 0 left/top, 1 centre, 2 right/bottom.
struct TextAnchor {
  std::uint8_t h = 0, v = 0;
  static constexpr TextAnchor left_top() { return {0, 0}; }
  static constexpr TextAnchor center() { return {1, 1}; }
  bool operator==(const TextAnchor&) const = default;
};

struct TextStyle {
  FontFamily family = FontFamily::Proportional;
  float size_pt = kTextBody;
  Rgba8 color;
  bool operator==(const TextStyle&) const = default;
};

// A soft shadow: offset, blur radius and spread in points, premultiplied colour.
struct ShadowStyle {
  UiPoint offset;
  float blur = 0;
  float spread = 0;
  Rgba8 color;
  bool operator==(const ShadowStyle&) const = default;
};

// The window and popup shadow of the theme: (0, 8), blur 24, black at alpha 55 (light) or
// 130 (dark).
ShadowStyle window_shadow_style(bool light);

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void line(UiPoint a, UiPoint b, Stroke stroke) = 0;
  virtual void polyline(std::span<const UiPoint> points, bool closed, Stroke stroke) = 0;
  virtual void rect_filled(UiRect rect, float rounding, Rgba8 fill) = 0;
  virtual void rect_stroke(UiRect rect, float rounding, Stroke stroke) = 0;
  virtual void convex_filled(std::span<const UiPoint> points, Rgba8 fill) = 0;
  virtual void circle_filled(UiPoint center, float radius, Rgba8 fill) = 0;
  virtual void circle_stroke(UiPoint center, float radius, Stroke stroke) = 0;
  // Draws a one-line text anchored at pos; returns its box.
  virtual UiRect text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) = 0;
  // The size of a one-line text in the style.
  virtual UiPoint text_size(std::string_view text, const TextStyle& style) = 0;
  // A one-line text turned by `radians` (clockwise on screen, y down) about pos, where its
  // anchor lies; returns the unturned box. −π/2 reads bottom to top (vertical ruler labels).
  virtual UiRect text_rotated(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                              float radians) = 0;
  // The soft shadow of a rounded rectangle: moved by offset, grown by spread, faded out over
  // `blur` points beyond its edge. Drawn before (under) the rectangle it belongs to.
  virtual void shadow(UiRect rect, float rounding, const ShadowStyle& style) = 0;
  // A texture stretched over a rectangle, untinted; uv0 is the texture point at the
  // rectangle's top-left corner and uv1 at its bottom-right (swapped coordinates mirror it).
  virtual void image(UiRect rect, void* texture, UiPoint uv0, UiPoint uv1) = 0;

  // A rectangle outline drawn wholly inside the rectangle's edges.
  void rect_stroke_inside(UiRect rect, float rounding, Stroke stroke);
};

// Draws into a toolkit draw list; fonts come from the context.
class DrawListPainter final : public Painter {
 public:
  DrawListPainter(ImDrawList* list, const UiContext& context) : list_(list), context_(context) {}
  void line(UiPoint a, UiPoint b, Stroke stroke) override;
  void polyline(std::span<const UiPoint> points, bool closed, Stroke stroke) override;
  void rect_filled(UiRect rect, float rounding, Rgba8 fill) override;
  void rect_stroke(UiRect rect, float rounding, Stroke stroke) override;
  void convex_filled(std::span<const UiPoint> points, Rgba8 fill) override;
  void circle_filled(UiPoint center, float radius, Rgba8 fill) override;
  void circle_stroke(UiPoint center, float radius, Stroke stroke) override;
  UiRect text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) override;
  UiPoint text_size(std::string_view text, const TextStyle& style) override;
  UiRect text_rotated(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                      float radians) override;
  void shadow(UiRect rect, float rounding, const ShadowStyle& style) override;
  void image(UiRect rect, void* texture, UiPoint uv0, UiPoint uv1) override;

 private:
  ImDrawList* list_;
  const UiContext& context_;
};

namespace paint {
struct Line {
  UiPoint a, b;
  Stroke stroke;
};
struct Polyline {
  std::vector<UiPoint> points;
  bool closed = false;
  Stroke stroke;
};
struct RectFilled {
  UiRect rect;
  float rounding = 0;
  Rgba8 fill;
};
struct RectStroke {
  UiRect rect;
  float rounding = 0;
  Stroke stroke;
};
struct ConvexFilled {
  std::vector<UiPoint> points;
  Rgba8 fill;
};
struct CircleFilled {
  UiPoint center;
  float radius = 0;
  Rgba8 fill;
};
struct CircleStroke {
  UiPoint center;
  float radius = 0;
  Stroke stroke;
};
struct Text {
  UiPoint pos;
  TextAnchor anchor;
  std::string text;
  TextStyle style;
  UiRect box;
  float radians = 0;  // turned about pos
};
struct Shadow {
  UiRect rect;
  float rounding = 0;
  ShadowStyle style;
};
struct Image {
  UiRect rect;
  void* texture = nullptr;
  UiPoint uv0, uv1;
};
}  // namespace paint

using PaintShape = std::variant<paint::Line, paint::Polyline, paint::RectFilled, paint::RectStroke, paint::ConvexFilled,
                                paint::CircleFilled, paint::CircleStroke, paint::Text, paint::Shadow,
                                paint::Image>;

// Records every shape. Text is measured by a replaceable function (by default 0.5 × size
// per byte wide and the size high), so layouts that depend on text widths stay testable.
class RecordingPainter final : public Painter {
 public:
  std::function<UiPoint(std::string_view, const TextStyle&)> measure;

  void line(UiPoint a, UiPoint b, Stroke stroke) override { shapes.push_back(paint::Line{a, b, stroke}); }
  void polyline(std::span<const UiPoint> points, bool closed, Stroke stroke) override {
    shapes.push_back(paint::Polyline{{points.begin(), points.end()}, closed, stroke});
  }
  void rect_filled(UiRect rect, float rounding, Rgba8 fill) override {
    shapes.push_back(paint::RectFilled{rect, rounding, fill});
  }
  void rect_stroke(UiRect rect, float rounding, Stroke stroke) override {
    shapes.push_back(paint::RectStroke{rect, rounding, stroke});
  }
  void convex_filled(std::span<const UiPoint> points, Rgba8 fill) override {
    shapes.push_back(paint::ConvexFilled{{points.begin(), points.end()}, fill});
  }
  void circle_filled(UiPoint c, float r, Rgba8 fill) override { shapes.push_back(paint::CircleFilled{c, r, fill}); }
  void circle_stroke(UiPoint c, float r, Stroke stroke) override { shapes.push_back(paint::CircleStroke{c, r, stroke}); }
  UiRect text(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style) override;
  UiPoint text_size(std::string_view text, const TextStyle& style) override;
  UiRect text_rotated(UiPoint pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                      float radians) override;
  void shadow(UiRect rect, float rounding, const ShadowStyle& style) override {
    shapes.push_back(paint::Shadow{rect, rounding, style});
  }
  void image(UiRect rect, void* texture, UiPoint uv0, UiPoint uv1) override {
    shapes.push_back(paint::Image{rect, texture, uv0, uv1});
  }

  std::vector<PaintShape> shapes;
};

// The box of a text of the given size anchored at pos.
UiRect anchored_box(UiPoint pos, TextAnchor anchor, UiPoint size);
// A point turned by `radians` about a pivot (clockwise on screen, y down).
UiPoint rotate_about(UiPoint p, UiPoint pivot, float radians);

// The layers the draw-list painter lays down for a shadow, outermost first: each a rounded
// rectangle with its colour. Their alphas add up to the shadow colour's inside the spread
// rectangle and fall off across the blur. Exposed for tests.
struct ShadowLayer {
  UiRect rect;
  float rounding = 0;
  Rgba8 color;
};
std::vector<ShadowLayer> shadow_layers(UiRect rect, float rounding, const ShadowStyle& style);

}  // namespace quoril
