#include "text/glyph_outline.h"

#include <cmath>

#include "text/font_handle.h"
#include FT_OUTLINE_H

namespace quoril {
namespace {

struct GlyphOutlineSink {
  std::vector<GlyphContour> contours;
  std::array<float, 2> last{};
  double scale = 1;

  std::array<float, 2> at(const FT_Vector* v) const {
    return {static_cast<float>(v->x * scale), static_cast<float>(v->y * scale)};
  }
  void segment(std::array<float, 2> c1, std::array<float, 2> c2, std::array<float, 2> end) {
    if (contours.empty()) return;
    auto& p = contours.back().points;
    p.insert(p.end(), {c1, c2, end});
    last = end;
  }
};

int outline_move(const FT_Vector* to, void* user) {
  auto& s = *static_cast<GlyphOutlineSink*>(user);
  s.last = s.at(to);
  s.contours.push_back({{s.last}});
  return 0;
}

int outline_line(const FT_Vector* to, void* user) {
  auto& s = *static_cast<GlyphOutlineSink*>(user);
  const auto end = s.at(to);
  s.segment(s.last, end, end);
  return 0;
}

int outline_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& s = *static_cast<GlyphOutlineSink*>(user);
  const auto q = s.at(control), end = s.at(to), start = s.last;
  const auto third = [](std::array<float, 2> a, std::array<float, 2> b) {
    return std::array<float, 2>{a[0] + (b[0] - a[0]) * 2.0f / 3.0f, a[1] + (b[1] - a[1]) * 2.0f / 3.0f};
  };
  s.segment(third(start, q), third(end, q), end);
  return 0;
}

int outline_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& s = *static_cast<GlyphOutlineSink*>(user);
  s.segment(s.at(c1), s.at(c2), s.at(to));
  return 0;
}

}  // namespace

std::vector<GlyphContour> glyph_outline(const LoadedFont& face, std::uint32_t glyph, double scale, double embolden) {
  if (!face.handle || face.handle->face == nullptr || !std::isfinite(scale)) return {};
  FT_Face f = face.handle->face;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      f->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return {};
  // The outline is in font units here (loaded unscaled), as the strength is. FreeType grows
  // the outline right and up; it is moved back by half, so each side grows alike. An outline
  // it cannot widen (its contours enclose no area as a whole, as some marks' do), which it
  // leaves as it was, is drawn as the face draws it rather than not at all.
  if (embolden > 0 && std::isfinite(embolden)) {
    const auto strength = static_cast<FT_Pos>(std::lround(std::min(embolden, 65535.0)));
    if (FT_Outline_Embolden(&f->glyph->outline, strength) == 0)
      FT_Outline_Translate(&f->glyph->outline, -strength / 2, -strength / 2);
  }
  GlyphOutlineSink sink;
  sink.scale = scale;
  const FT_Outline_Funcs funcs{outline_move, outline_line, outline_conic, outline_cubic, 0, 0};
  if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &sink) != 0) return {};
  std::erase_if(sink.contours, [](const GlyphContour& c) { return c.points.size() < 4; });
  return std::move(sink.contours);
}

}  // namespace quoril
