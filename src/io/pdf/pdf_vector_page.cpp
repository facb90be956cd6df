#include "io/pdf/pdf_vector_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "io/pdf/pdf_objects.h"

namespace quoril {

namespace {

// ---- index -------------------------------------------------------------------------------
//   graphics states and paths · items · the page

using Result = std::expected<void, std::string>;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::string_view> pdf_blend_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal: return "Normal";
    case BlendMode::Multiply: return "Multiply";
    case BlendMode::Screen: return "Screen";
    case BlendMode::Overlay: return "Overlay";
    case BlendMode::Darken: return "Darken";
    case BlendMode::Lighten: return "Lighten";
    case BlendMode::ColorDodge: return "ColorDodge";
    case BlendMode::ColorBurn: return "ColorBurn";
    case BlendMode::HardLight: return "HardLight";
    case BlendMode::SoftLight: return "SoftLight";
    case BlendMode::Difference: return "Difference";
    case BlendMode::Exclusion: return "Exclusion";
    case BlendMode::Hue: return "Hue";
    case BlendMode::Saturation: return "Saturation";
    case BlendMode::Color: return "Color";
    case BlendMode::Luminosity: return "Luminosity";
    default: return std::nullopt;
  }
}

namespace {

std::string list_refs(const std::vector<std::uint32_t>& numbers) {
  std::string out;
  for (std::uint32_t n : numbers) out += fmt::format("{}/R{} {} 0 R", out.empty() ? "" : " ", n, n);
  return out;
}

std::string colour_text(const std::array<std::uint8_t, 4>& c) {
  return fmt::format("{} {} {}", pdf_number(c[0] / 255.0), pdf_number(c[1] / 255.0), pdf_number(c[2] / 255.0));
}

}  // namespace

std::string pdf_resources_dictionary(const PdfResources& r) {
  return fmt::format("<< /XObject << {} >> /ExtGState << {} >> /Shading << {} >> /Pattern << {} >>{} >>",
                     list_refs(r.xobjects), list_refs(r.ext_gstates), list_refs(r.shadings), list_refs(r.patterns),
                     r.fonts.empty() ? std::string() : fmt::format(" /Font << {} >>", list_refs(r.fonts)));
}

std::string pdf_matrix_text(const std::array<float, 6>& m) {
  return fmt::format("{} {} {} {} {} {}", pdf_number(m[0]), pdf_number(m[1]), pdf_number(m[2]), pdf_number(m[3]),
                     pdf_number(m[4]), pdf_number(m[5]));
}

std::expected<void, std::string> write_pdf_graphics_state(PdfWriter& w, PdfResources& r, BlendMode blend,
                                                          float opacity) {
  if (!std::isfinite(opacity)) return std::unexpected(std::string("Non-finite vector opacity"));
  const auto name = pdf_blend_name(blend);
  if (!name) return std::unexpected(std::string("Unsupported PDF blend mode"));
  auto e = pdf_allocate_object(w);
  if (!e) return std::unexpected(e.error());
  const std::string alpha = pdf_number(std::clamp(opacity, 0.0f, 1.0f));
  if (auto done = pdf_write_object(w, *e, fmt::format("<< /Type /ExtGState /ca {} /CA {} /BM /{} /AIS false >>", alpha,
                                                      alpha, *name));
      !done)
    return done;
  r.ext_gstates.push_back(*e);
  r.content += fmt::format("/R{} gs\n", *e);
  return {};
}

namespace {

// The stroke settings, as the item and a soft mask drawing its shape both need them.
std::string stroke_state_text(const PdfStroke& s) {
  std::string dash;
  for (float d : s.dash) dash += (dash.empty() ? "" : " ") + pdf_number(d);
  return fmt::format("{} w\n{} J\n{} j\n{} M\n[{}] {} d\n", pdf_number(s.width), s.cap, s.join, pdf_number(s.miter_limit),
                     dash, pdf_number(s.dash_phase));
}

bool gradient_fades(const PdfGradient& g) {
  return std::any_of(g.stops.begin(), g.stops.end(), [&](const PdfGradientStop& s) { return s.rgba[3] != g.stops[0].rgba[3]; });
}

// The stitched function of the gradient's colours (or, `alpha`, of its stop alphas as grey)
// and the shading over it; gives the shading's number.
std::expected<std::uint32_t, std::string> write_gradient_shading(PdfWriter& w, const PdfGradient& g, bool alpha) {
  auto channel_text = [&](const PdfGradientStop& s) {
    return alpha ? pdf_number(s.rgba[3] / 255.0) : colour_text(s.rgba);
  };
  std::string functions, bounds, encode;
  for (std::size_t i = 0; i + 1 < g.stops.size(); ++i) {
    auto f = pdf_allocate_object(w);
    if (!f) return std::unexpected(f.error());
    if (auto done = pdf_write_object(w, *f, fmt::format("<< /FunctionType 2 /Domain [0 1] /C0 [{}] /C1 [{}] /N 1 >>",
                                                        channel_text(g.stops[i]), channel_text(g.stops[i + 1])));
        !done)
      return std::unexpected(done.error());
    functions += fmt::format("{}{} 0 R", functions.empty() ? "" : " ", *f);
    encode += encode.empty() ? "0 1" : " 0 1";
    if (i > 0) bounds += (bounds.empty() ? "" : " ") + pdf_number(g.stops[i].pos);
  }
  auto stitch = pdf_allocate_object(w);
  if (!stitch) return std::unexpected(stitch.error());
  if (auto done = pdf_write_object(w, *stitch, fmt::format("<< /FunctionType 3 /Domain [0 1] /Functions [{}] /Bounds [{}] "
                                                           "/Encode [{}] >>",
                                                           functions, bounds, encode));
      !done)
    return std::unexpected(done.error());
  auto shading = pdf_allocate_object(w);
  if (!shading) return std::unexpected(shading.error());
  const std::string coords = g.radial ? fmt::format("{} {} {} 0 0 1", pdf_number(g.focal[0]), pdf_number(g.focal[1]),
                                                      pdf_number(g.focal_radius))
                                      : std::string("0 0 1 0");
  if (auto done = pdf_write_object(w, *shading, fmt::format("<< /ShadingType {} /ColorSpace /{} /Coords [{}] "
                                                            "/Domain [0 1] /Function {} 0 R /Extend [true true] >>",
                                                            g.radial ? 3 : 2, alpha ? "DeviceGray" : "DeviceRGB", coords,
                                                            *stitch));
      !done)
    return std::unexpected(done.error());
  return *shading;
}

// Paints the item's path with the shading: a stroke through a pattern, a fill as the shading
// clipped to the path.
Result paint_with_shading(PdfWriter& w, const PdfVectorItem& item, const PdfGradient& g, std::uint32_t shading,
                          const std::string& path, PdfResources& r) {
  if (item.stroke) {
    auto pattern = pdf_allocate_object(w);
    if (!pattern) return std::unexpected(pattern.error());
    if (auto done = pdf_write_object(w, *pattern, fmt::format("<< /Type /Pattern /PatternType 2 /Shading {} 0 R /Matrix [{}] >>",
                                                              shading, pdf_matrix_text(g.placement)));
        !done)
      return done;
    r.patterns.push_back(*pattern);
    r.content += fmt::format("/Pattern CS /R{} SCN\n", *pattern) + path + "S\n";
  } else {
    r.shadings.push_back(shading);
    r.content += path + (item.fill_rule ? "W* n\n" : "W n\n");
    r.content += fmt::format("{} cm\n/R{} sh\n", pdf_matrix_text(g.placement), shading);
  }
  return {};
}

// The box of the points a path text names (every number pair before an operator), grown by
// `margin`; a wide box when the text holds none.
std::array<double, 4> path_text_box(const std::string& path, double margin) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  std::vector<double> numbers;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == ' ' || path[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != ' ' && path[j] != '\n') ++j;
    if (j == i) break;
    const std::string token = path.substr(i, j - i);
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end && *end == '\0') {
      numbers.push_back(v);
    } else {
      for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
        x0 = std::min(x0, numbers[k]), x1 = std::max(x1, numbers[k]);
        y0 = std::min(y0, numbers[k + 1]), y1 = std::max(y1, numbers[k + 1]);
      }
      numbers.clear();
    }
    i = j;
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return {-100000, -100000, 100000, 100000};
  return {x0 - margin, y0 - margin, x1 + margin, y1 + margin};
}

// A gradient whose stops fade: the colour shading paints at full strength through a soft
// mask that draws the same shape with the stops' alphas as grey (luminosity), so the fade
// shows as the canvas draws it.
Result write_fade_mask_state(PdfWriter& w, const PdfVectorItem& item, const PdfGradient& g, const std::string& path,
                             PdfResources& r) {
  auto grey = write_gradient_shading(w, g, true);
  if (!grey) return std::unexpected(grey.error());
  PdfResources mask;
  if (item.stroke) mask.content += stroke_state_text(*item.stroke);
  if (auto done = paint_with_shading(w, item, g, *grey, path, mask); !done) return done;
  const double margin = item.stroke ? double(item.stroke->width) * std::max(1.0f, item.stroke->miter_limit) + 1 : 1;
  const std::array<double, 4> box = path_text_box(path, margin);
  auto form = pdf_allocate_object(w);
  if (!form) return std::unexpected(form.error());
  if (auto done = pdf_write_stream_object(
          w, *form,
          fmt::format("/Type /XObject /Subtype /Form /FormType 1 /BBox [{} {} {} {}] /Group << /S /Transparency /CS "
                      "/DeviceGray /I true /K false >> /Resources {}",
                      pdf_number(box[0]), pdf_number(box[1]), pdf_number(box[2]), pdf_number(box[3]),
                      pdf_resources_dictionary(mask)),
          as_bytes(mask.content));
      !done)
    return done;
  auto state = pdf_allocate_object(w);
  if (!state) return std::unexpected(state.error());
  if (auto done = pdf_write_object(w, *state, fmt::format("<< /Type /ExtGState /ca 1 /CA 1 /BM /Normal /AIS false /SMask "
                                                          "<< /Type /Mask /S /Luminosity /G {} 0 R >> >>",
                                                          *form));
      !done)
    return done;
  r.ext_gstates.push_back(*state);
  r.content += fmt::format("/R{} gs\n", *state);
  return {};
}

}  // namespace

std::expected<void, std::string> write_pdf_vector_item(PdfWriter& w, const PdfVectorItem& item, PdfResources& r) {
  const std::string& path = item.path ? *item.path : std::string();
  r.content += "q\n";
  if (item.clip) r.content += *item.clip + "W n\n";
  if (item.inner_clip) r.content += *item.inner_clip + (item.inner_clip_even_odd ? "W* n\n" : "W n\n");
  if (item.stroke) r.content += stroke_state_text(*item.stroke);
  if (const auto* solid = std::get_if<std::array<std::uint8_t, 4>>(&item.paint)) {
    if (auto g = write_pdf_graphics_state(w, r, BlendMode::Normal, (*solid)[3] / 255.0f); !g) return g;
    r.content += fmt::format("{} {}\n", colour_text(*solid), item.stroke ? "RG" : "rg");
    r.content += path;
    r.content += item.stroke ? "S\n" : item.fill_rule ? "f*\n" : "f\n";
    r.content += "Q\n";
    return {};
  }
  const PdfGradient& g = std::get<PdfGradient>(item.paint);
  if (g.stops.size() < 2) return std::unexpected(std::string("A PDF gradient needs two stops."));
  if (gradient_fades(g)) {
    if (auto done = write_fade_mask_state(w, item, g, path, r); !done) return done;
  } else if (auto gs = write_pdf_graphics_state(w, r, BlendMode::Normal, g.stops[0].rgba[3] / 255.0f); !gs) {
    return gs;
  }
  auto shading = write_gradient_shading(w, g, false);
  if (!shading) return std::unexpected(shading.error());
  if (auto done = paint_with_shading(w, item, g, *shading, path, r); !done) return done;
  r.content += "Q\n";
  return {};
}

namespace {

// ---- what meets a page ------------------------------------------------------------------

// x0, y0, x1, y1 in document pixels.
using Extent = std::array<double, 4>;

Extent unite(const Extent& a, const Extent& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}
Extent meet(const Extent& a, const Extent& b) {
  return {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
}
bool overlaps(const Extent& a, const Extent& b) { return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3]; }

// The points of a path's operators (every number pair before m, l, c, v and y, and a
// rectangle's corners), which hold the whole path: curves stay inside their control points.
// None for a path it cannot read, which is then kept wherever it lies.
std::optional<Extent> path_extent(const std::string& ops) {
  std::optional<Extent> box;
  std::vector<double> numbers;
  const auto add = [&](double x, double y) {
    const Extent p{x, y, x, y};
    box = box ? unite(*box, p) : p;
  };
  std::size_t i = 0;
  while (i < ops.size()) {
    const char c = ops[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < ops.size() && ops[end] != ' ' && ops[end] != '\n' && ops[end] != '\r' && ops[end] != '\t') ++end;
    const std::string token = ops.substr(i, end - i);
    i = end;
    char* stop = nullptr;
    const double v = std::strtod(token.c_str(), &stop);
    if (stop != token.c_str() && *stop == '\0') {
      if (!std::isfinite(v)) return std::nullopt;
      numbers.push_back(v);
      continue;
    }
    if (token == "re") {
      if (numbers.size() != 4) return std::nullopt;
      add(numbers[0], numbers[1]);
      add(numbers[0] + numbers[2], numbers[1] + numbers[3]);
    } else if (token == "m" || token == "l" || token == "c" || token == "v" || token == "y") {
      if (numbers.empty() || numbers.size() % 2 != 0) return std::nullopt;
      for (std::size_t k = 0; k < numbers.size(); k += 2) add(numbers[k], numbers[k + 1]);
    } else if (token != "h" || !numbers.empty()) {
      return std::nullopt;
    }
    numbers.clear();
  }
  if (!numbers.empty()) return std::nullopt;
  return box;
}

// What an item may paint, clipped; none when that is not known (kept).
std::optional<Extent> item_extent(const PdfDrawItem& item);

std::optional<Extent> clipped(std::optional<Extent> box, const std::shared_ptr<const std::string>& clip) {
  if (!box || !clip) return box;
  const auto c = path_extent(*clip);
  return c ? std::optional(meet(*box, *c)) : box;
}

std::optional<Extent> item_extent(const PdfDrawItem& item) {
  if (const auto* image = std::get_if<PdfImageItem>(&item.value))
    return clipped(Extent{image->x, image->y, image->x + image->w, image->y + image->h}, image->clip);
  if (const auto* v = std::get_if<PdfVectorItem>(&item.value)) {
    if (!v->path) return std::nullopt;
    auto box = path_extent(*v->path);
    if (!box) return std::nullopt;
    if (v->stroke) {
      // A mitred corner reaches at most half the width times the miter limit past the path.
      const double reach = 0.5 * double(v->stroke->width) * std::max(1.0, double(v->stroke->miter_limit)) + 1;
      if (!std::isfinite(reach)) return std::nullopt;
      *box = {(*box)[0] - reach, (*box)[1] - reach, (*box)[2] + reach, (*box)[3] + reach};
    }
    return clipped(clipped(box, v->clip), v->inner_clip);
  }
  if (const auto* text = std::get_if<PdfTextItem>(&item.value)) {
    std::optional<Extent> box;
    // Each glyph within a generous box of its em square, wherever the font draws it.
    for (const PdfTextGlyph& g : text->glyphs)
      for (const auto [u, v] : {std::pair{-0.5, -1.5}, std::pair{1.5, -1.5}, std::pair{-0.5, 1.5}, std::pair{1.5, 1.5}}) {
        const auto& m = g.em_to_document;
        const double x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        const Extent p{x, y, x, y};
        box = box ? unite(*box, p) : p;
      }
    return clipped(box, text->clip);
  }
  return std::nullopt;
}

// The items that meet the rectangle, each whole: one that crosses its edge is cut by the
// page, one wholly outside is left out, and a group keeps only its children that meet it.
std::vector<PdfDrawItem> items_meeting(const std::vector<PdfDrawItem>& items, const Extent& page) {
  std::vector<PdfDrawItem> out;
  for (const PdfDrawItem& item : items) {
    if (const auto* group = std::get_if<PdfGroupItem>(&item.value)) {
      PdfGroupItem kept{items_meeting(group->children, page), group->opacity, group->blend};
      if (!kept.children.empty()) out.push_back({std::move(kept)});
      continue;
    }
    const auto box = item_extent(item);
    if (box && (!((*box)[0] <= (*box)[2] && (*box)[1] <= (*box)[3]) || !overlaps(*box, page))) continue;
    out.push_back(item);
  }
  return out;
}

Extent page_extent(const PdfCrop& c) { return {double(c.x), double(c.y), double(c.x) + c.width, double(c.y) + c.height}; }

std::string box_text(const std::array<double, 4>& b) {
  return fmt::format("{} {} {} {}", pdf_number(b[0]), pdf_number(b[1]), pdf_number(b[2]), pdf_number(b[3]));
}

Result write_form(PdfWriter& w, std::uint32_t number, const std::array<double, 4>& bbox, const PdfResources& r) {
  return pdf_write_stream_object(
      w, number,
      fmt::format("/Type /XObject /Subtype /Form /FormType 1 /BBox [{}] /Group << /S /Transparency /CS /DeviceRGB /I "
                  "true /K false >> /Resources {}",
                  box_text(bbox), pdf_resources_dictionary(r)),
      as_bytes(r.content));
}

// One page of W x H points showing the source rectangle (cx, cy, w0, h0) of form F, y
// flipped.
Result write_form_page(PdfWriter& writer, std::uint32_t f, std::uint32_t cx, std::uint32_t cy, std::uint32_t w0,
                       std::uint32_t h0, double W, double H) {
  const double sx = W / w0, sy = H / h0;
  const std::string content = fmt::format("q\n{} 0 0 {} {} {} cm\n/R{} Do\nQ\n", pdf_number(sx), pdf_number(-sy),
                                          pdf_number(sx * -double(cx)), pdf_number(sy * cy + H), f);
  auto c = pdf_allocate_object(writer);
  if (!c) return std::unexpected(c.error());
  if (auto done = pdf_write_stream_object(writer, *c, "", as_bytes(content)); !done) return done;
  auto p = pdf_allocate_object(writer);
  if (!p) return std::unexpected(p.error());
  if (auto done = pdf_write_object(writer, *p,
                                   fmt::format("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 {} {}] /Group << /S "
                                               "/Transparency /CS /DeviceRGB /I true /K false >> /Resources << "
                                               "/XObject << /R{} {} 0 R >> >> /Contents {} 0 R >>",
                                               pdf_number(W), pdf_number(H), f, f, *c));
      !done)
    return done;
  writer.pages.push_back(*p);
  return {};
}

// The picture's image XObject `number` drawn at its place, in its clip.
void place_image(const PdfImageItem& image, std::uint32_t number, PdfResources& r) {
  r.xobjects.push_back(number);
  r.content += "q\n";
  if (image.clip) r.content += *image.clip + "W n\n";
  r.content += fmt::format("{} 0 0 {} {} {} cm\n/R{} Do\nQ\n", pdf_number(image.w), pdf_number(-image.h),
                           pdf_number(image.x), pdf_number(image.y + image.h), number);
}

// A picture made as it is written: its soft mask's samples (when translucent), then its
// colour's, each a pass over its rows deflated straight into the file.
Result write_image_item_from_rows(PdfWriter& w, const PdfImageItem& image, const PdfRowsSource& rows,
                                  bool translucent, std::uint32_t& number) {
  std::optional<std::uint32_t> mask;
  if (translucent) {
    auto s = pdf_allocate_object(w);
    if (!s) return std::unexpected(s.error());
    if (auto done = pdf_write_image_from_rows(w, *s, image.width, image.height, PdfSamples::Grey, std::nullopt, rows);
        !done)
      return done;
    mask = *s;
  }
  auto i = pdf_allocate_object(w);
  if (!i) return std::unexpected(i.error());
  if (auto done = pdf_write_image_from_rows(w, *i, image.width, image.height, PdfSamples::Rgb, mask, rows); !done)
    return done;
  number = *i;
  return {};
}

Result write_image_item(PdfWriter& w, const PdfImageItem& image, PdfResources& r) {
  if (image.width < 1 || image.height < 1 || image.width > kPdfImageEdgeMax || image.height > kPdfImageEdgeMax ||
      (!image.rows && image.rgba.size() != std::uint64_t{image.width} * image.height * 4))
    return std::unexpected(std::string("PDF vector image has invalid RGBA dimensions."));
  if (!std::isfinite(image.x) || !std::isfinite(image.y) || !std::isfinite(image.w) || !std::isfinite(image.h) ||
      !(image.w > 0) || !(image.h > 0))
    return std::unexpected(std::string("PDF image placement is invalid."));
  std::uint32_t number = 0;
  if (image.rows) {
    if (auto done = write_image_item_from_rows(w, image, image.rows, image.translucent, number); !done) return done;
    place_image(image, number, r);
    return {};
  }
  // A large picture held whole goes into a streaming writer's file from its pixels as they lie.
  if (w.sink && image.rgba.size() >= kPdfStreamedPictureBytes) {
    if (auto done = write_image_item_from_rows(w, image, pdf_rows_of(image.rgba, image.width, image.height),
                                               pdf_translucent(image.rgba), number);
        !done)
      return done;
    place_image(image, number, r);
    return {};
  }
  const std::size_t count = std::size_t{image.width} * image.height;
  std::vector<std::uint8_t> rgb, alpha;
  bool translucent = false;
  try {
    rgb.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
      rgb.insert(rgb.end(), image.rgba.begin() + i * 4, image.rgba.begin() + i * 4 + 3);
      translucent = translucent || image.rgba[i * 4 + 3] != 255;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("PDF image is too large: not enough memory for the colour samples"));
  }
  auto colour = pdf_deflate_bytes(rgb);
  if (!colour) return std::unexpected("PDF image is too large: " + colour.error());
  std::optional<std::uint32_t> mask;
  if (translucent) {
    try {
      alpha.reserve(count);
      for (std::size_t i = 0; i < count; ++i) alpha.push_back(image.rgba[i * 4 + 3]);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("PDF image mask is too large: not enough memory for the alpha samples"));
    }
    auto packed = pdf_deflate_bytes(alpha);
    if (!packed) return std::unexpected("PDF image mask is too large: " + packed.error());
    auto s = pdf_allocate_object(w);
    if (!s) return std::unexpected(s.error());
    if (auto done = pdf_write_image_stream(w, *s, image.width, image.height, PdfSamples::Grey, std::nullopt, *packed); !done)
      return done;
    mask = *s;
  }
  auto i = pdf_allocate_object(w);
  if (!i) return std::unexpected(i.error());
  if (auto done = pdf_write_image_stream(w, *i, image.width, image.height, PdfSamples::Rgb, mask, *colour); !done) return done;
  place_image(image, *i, r);
  return {};
}

// Finishes the file the writer holds: in memory its bytes stay in the writer.
std::expected<void, std::string> finish_pdf_into(PdfWriter& writer) {
  auto finished = finish_pdf_document(std::move(writer));
  if (!finished) return std::unexpected(finished.error());
  writer.bytes = std::move(*finished);
  return {};
}

}  // namespace

std::expected<void, std::string> write_pdf_items(PdfWriter& w, const std::vector<PdfDrawItem>& items, PdfResources& r,
                                                 const std::array<double, 4>& bbox, std::uint32_t depth,
                                                 std::uint64_t& budget) {
  if (depth > kPdfGroupDepthMax) return std::unexpected(std::string("PDF group nesting is too deep."));
  for (const PdfDrawItem& item : items) {
    if (budget == 0) return std::unexpected(std::string("PDF page has too many drawing nodes."));
    --budget;
    if (const auto* image = std::get_if<PdfImageItem>(&item.value)) {
      if (auto done = write_image_item(w, *image, r); !done) return done;
    } else if (const auto* group = std::get_if<PdfGroupItem>(&item.value)) {
      PdfResources inner;
      if (auto done = write_pdf_items(w, group->children, inner, bbox, depth + 1, budget); !done) return done;
      auto g = pdf_allocate_object(w);
      if (!g) return std::unexpected(g.error());
      if (auto done = write_form(w, *g, bbox, inner); !done) return done;
      r.xobjects.push_back(*g);
      r.content += "q\n";
      if (auto done = write_pdf_graphics_state(w, r, group->blend, group->opacity); !done) return done;
      r.content += fmt::format("/R{} Do\nQ\n", *g);
    } else if (const auto* text = std::get_if<PdfTextItem>(&item.value)) {
      if (auto done = write_pdf_text_item(w, *text, r); !done) return done;
    } else {
      if (auto done = write_pdf_vector_item(w, std::get<PdfVectorItem>(item.value), r); !done) return done;
    }
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> write_pdf_vector_document(
    std::vector<PdfDrawItem> items, std::uint32_t canvas_width, std::uint32_t canvas_height,
    const std::optional<PdfCrop>& crop, bool fit_width, std::uint32_t target_width, float dpi,
    const std::optional<PdfWatermark>& watermark) {
  PdfWriter writer;
  if (auto done = write_pdf_vector_document(writer, std::move(items), canvas_width, canvas_height, crop, fit_width,
                                            target_width, dpi, watermark);
      !done)
    return std::unexpected(done.error());
  return std::move(writer.bytes);
}

std::expected<void, std::string> write_pdf_vector_document(PdfWriter& out, std::vector<PdfDrawItem> items,
                                                           std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                           const std::optional<PdfCrop>& crop, bool fit_width,
                                                           std::uint32_t target_width, float dpi,
                                                           const std::optional<PdfWatermark>& watermark) {
  const std::uint32_t w0 = crop ? crop->width : canvas_width, h0 = crop ? crop->height : canvas_height;
  const std::uint32_t cx = crop ? crop->x : 0, cy = crop ? crop->y : 0;
  std::uint32_t w = w0, h = h0;
  if (fit_width && target_width > 0 && target_width != w0 && w0 != 0 && h0 != 0) {
    w = target_width;
    h = static_cast<std::uint32_t>(std::clamp(std::round(double(target_width) * h0 / w0), 1.0, 4294967295.0));
  }
  if (watermark) {
    if (w == 0 || h == 0) return std::unexpected(std::string("PDF watermark needs a nonempty page."));
    const std::uint32_t fx = w > watermark->width ? w - watermark->width : 0;
    const std::uint32_t fy = h > watermark->height ? h - watermark->height : 0;
    const std::uint32_t m = watermark->margin;
    const auto minus = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0u; };
    std::uint32_t px = 0, py = 0;
    switch (watermark->placement) {
      case 0: px = std::min(fx, m), py = std::min(fy, m); break;
      case 1: px = minus(fx, m), py = std::min(fy, m); break;
      case 2: px = std::min(fx, m), py = minus(fy, m); break;
      case 3: px = minus(fx, m), py = minus(fy, m); break;
      default: px = fx / 2, py = fy / 2;
    }
    const std::uint32_t vw = std::min(watermark->width, w - px), vh = std::min(watermark->height, h - py);
    if (vw > 0 && vh > 0 && watermark->rgba.size() == std::size_t(watermark->width) * watermark->height * 4) {
      PdfImageItem stamp;
      try {
        stamp.rgba.resize(std::size_t(vw) * vh * 4);
      } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("PDF watermark is too large: not enough memory"));
      }
      for (std::uint32_t y = 0; y < vh; ++y)
        for (std::uint32_t x = 0; x < vw; ++x) {
          const std::uint8_t* s = &watermark->rgba[(std::size_t(y) * watermark->width + x) * 4];
          std::uint8_t* d = &stamp.rgba[(std::size_t(y) * vw + x) * 4];
          d[0] = s[0], d[1] = s[1], d[2] = s[2];
          d[3] = static_cast<std::uint8_t>(std::clamp(std::round(s[3] * double(watermark->opacity)), 0.0, 255.0));
        }
      stamp.width = vw, stamp.height = vh;
      stamp.x = double(px) * w0 / w + cx, stamp.y = double(py) * h0 / h + cy;
      stamp.w = double(vw) * w0 / w, stamp.h = double(vh) * h0 / h;
      items.push_back({std::move(stamp)});
    }
  }
  if (w < 1 || h < 1 || w > 16384 || h > 16384 || !std::isfinite(dpi) || !(dpi > 0))
    return std::unexpected(std::string("Invalid PDF vector page dimensions or resolution."));
  const double W = double(w) * 72.0 / dpi, H = double(h) * 72.0 / dpi;
  if (!(W >= 0.000001 && W <= 14400 && H >= 0.000001 && H <= 14400) || w0 == 0 || h0 == 0 ||
      std::uint64_t(cx) + w0 > 16384 || std::uint64_t(cy) + h0 > 16384)
    return std::unexpected(std::string("Invalid PDF vector page viewport."));
  PdfWriter& writer = out;
  if (auto done = pdf_write_header(writer); !done) return std::unexpected(done.error());
  PdfResources resources;
  std::uint64_t budget = kPdfNodeBudget;
  const std::array<double, 4> bbox{0, 0, double(cx) + w0, double(cy) + h0};
  // A cropped page holds only what meets the crop.
  if (crop) items = items_meeting(items, page_extent(*crop));
  if (auto done = write_pdf_items(writer, items, resources, bbox, 0, budget); !done) return std::unexpected(done.error());
  items = {};  // what the pictures held goes before the file is finished
  auto f = pdf_allocate_object(writer);
  if (!f) return std::unexpected(f.error());
  if (auto done = write_form(writer, *f, bbox, resources); !done) return std::unexpected(done.error());
  if (auto done = write_form_page(writer, *f, cx, cy, w0, h0, W, H); !done) return std::unexpected(done.error());
  return finish_pdf_into(writer);
}

std::expected<std::vector<std::uint8_t>, std::string> write_pdf_vector_pages(std::vector<PdfDrawItem> items,
                                                                             std::uint32_t canvas_width,
                                                                             std::uint32_t canvas_height,
                                                                             const std::vector<PdfCrop>& pages, float dpi) {
  PdfWriter writer;
  if (auto done = write_pdf_vector_pages(writer, std::move(items), canvas_width, canvas_height, pages, dpi); !done)
    return std::unexpected(done.error());
  return std::move(writer.bytes);
}

std::expected<void, std::string> write_pdf_vector_pages(PdfWriter& writer, std::vector<PdfDrawItem> items,
                                                        std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                        const std::vector<PdfCrop>& pages, float dpi) {
  if (pages.empty()) return std::unexpected(std::string("Invalid PDF vector page viewport."));
  if (!std::isfinite(dpi) || !(dpi > 0)) return std::unexpected(std::string("Invalid PDF vector page dimensions or resolution."));
  for (const PdfCrop& c : pages) {
    const double W = double(c.width) * 72.0 / dpi, H = double(c.height) * 72.0 / dpi;
    if (c.width < 1 || c.height < 1 || c.width > 16384 || c.height > 16384)
      return std::unexpected(std::string("Invalid PDF vector page dimensions or resolution."));
    if (!(W >= 0.000001 && W <= 14400 && H >= 0.000001 && H <= 14400) || std::uint64_t(c.x) + c.width > 16384 ||
        std::uint64_t(c.y) + c.height > 16384)
      return std::unexpected(std::string("Invalid PDF vector page viewport."));
  }
  if (auto done = pdf_write_header(writer); !done) return std::unexpected(done.error());
  // Each page has a form of its own holding only what meets its rectangle, so a page sent
  // on its own carries nothing of the others (fonts and their subsets are shared).
  std::array<double, 4> bbox{0, 0, double(canvas_width), double(canvas_height)};
  for (const PdfCrop& c : pages)
    bbox[2] = std::max(bbox[2], double(c.x) + c.width), bbox[3] = std::max(bbox[3], double(c.y) + c.height);
  for (const PdfCrop& c : pages) {
    PdfResources resources;
    std::uint64_t budget = kPdfNodeBudget;  // the same bound on each page's form
    const std::vector<PdfDrawItem> page_items = items_meeting(items, page_extent(c));
    if (auto done = write_pdf_items(writer, page_items, resources, bbox, 0, budget); !done)
      return std::unexpected(done.error());
    auto f = pdf_allocate_object(writer);
    if (!f) return std::unexpected(f.error());
    if (auto done = write_form(writer, *f, bbox, resources); !done) return std::unexpected(done.error());
    if (auto done = write_form_page(writer, *f, c.x, c.y, c.width, c.height, double(c.width) * 72.0 / dpi,
                                    double(c.height) * 72.0 / dpi);
        !done)
      return std::unexpected(done.error());
  }
  return finish_pdf_into(writer);
}

}  // namespace quoril
