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

  // A dashed segment: dashes of `dash` points separated by `gap` points, from a.
  void dashed_line(UiPoint a, UiPoint b, float dash, float gap, Stroke stroke);
  // A rectangle outline drawn wholly inside (or outside) the rectangle's edges.
  void rect_stroke_inside(UiRect rect, float rounding, Stroke stroke);
  void rect_stroke_outside(UiRect rect, float rounding, Stroke stroke);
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
};
}  // namespace paint

using PaintShape = std::variant<paint::Line, paint::Polyline, paint::RectFilled, paint::RectStroke, paint::ConvexFilled,
                                paint::CircleFilled, paint::CircleStroke, paint::Text>;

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

  std::vector<PaintShape> shapes;
};

// The box of a text of the given size anchored at pos.
UiRect anchored_box(UiPoint pos, TextAnchor anchor, UiPoint size);

}  // namespace quoril
