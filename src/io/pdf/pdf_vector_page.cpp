#include "io/pdf/pdf_vector_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "io/pdf/pdf_objects.h"

namespace quoril {

namespace {

// ---- index -------------------------------------------------------------------------------
//   graphics states and paths · items · the page · the builder

using Result = std::expected<void, std::string>;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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
  return fmt::format("<< /XObject << {} >> /ExtGState << {} >> /Shading << {} >> /Pattern << {} >> >>",
                     list_refs(r.xobjects), list_refs(r.ext_gstates), list_refs(r.shadings), list_refs(r.patterns));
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

std::expected<void, std::string> write_pdf_vector_item(PdfWriter& w, const PdfVectorItem& item, PdfResources& r) {
  const std::string& path = item.path ? *item.path : std::string();
  r.content += "q\n";
  if (item.clip) r.content += *item.clip + "W n\n";
  if (item.stroke) {
    const PdfStroke& s = *item.stroke;
    std::string dash;
    for (float d : s.dash) dash += (dash.empty() ? "" : " ") + pdf_number(d);
    r.content += fmt::format("{} w\n{} J\n{} j\n{} M\n[{}] {} d\n", pdf_number(s.width), s.cap, s.join,
                             pdf_number(s.miter_limit), dash, pdf_number(s.dash_phase));
  }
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
  if (auto gs = write_pdf_graphics_state(w, r, BlendMode::Normal, g.stops[0].rgba[3] / 255.0f); !gs) return gs;
  std::string functions, bounds, encode;
  for (std::size_t i = 0; i + 1 < g.stops.size(); ++i) {
    auto f = pdf_allocate_object(w);
    if (!f) return std::unexpected(f.error());
    if (auto done = pdf_write_object(w, *f, fmt::format("<< /FunctionType 2 /Domain [0 1] /C0 [{}] /C1 [{}] /N 1 >>",
                                                        colour_text(g.stops[i].rgba), colour_text(g.stops[i + 1].rgba)));
        !done)
      return done;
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
    return done;
  auto shading = pdf_allocate_object(w);
  if (!shading) return std::unexpected(shading.error());
  const std::string coords = g.radial ? fmt::format("{} {} 0 0 0 1", pdf_number(g.focal[0]), pdf_number(g.focal[1]))
                                      : std::string("0 0 1 0");
  if (auto done = pdf_write_object(w, *shading, fmt::format("<< /ShadingType {} /ColorSpace /DeviceRGB /Coords [{}] "
                                                            "/Domain [0 1] /Function {} 0 R /Extend [true true] >>",
                                                            g.radial ? 3 : 2, coords, *stitch));
      !done)
    return done;
  if (item.stroke) {
    auto pattern = pdf_allocate_object(w);
    if (!pattern) return std::unexpected(pattern.error());
    if (auto done = pdf_write_object(w, *pattern, fmt::format("<< /Type /Pattern /PatternType 2 /Shading {} 0 R /Matrix [{}] >>",
                                                              *shading, pdf_matrix_text(g.placement)));
        !done)
      return done;
    r.patterns.push_back(*pattern);
    r.content += fmt::format("/Pattern CS /R{} SCN\n", *pattern) + path + "S\n";
  } else {
    r.shadings.push_back(*shading);
    r.content += path + (item.fill_rule ? "W* n\n" : "W n\n");
    r.content += fmt::format("{} cm\n/R{} sh\n", pdf_matrix_text(g.placement), *shading);
  }
  r.content += "Q\n";
  return {};
}

namespace {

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

Result write_image_item(PdfWriter& w, const PdfImageItem& image, PdfResources& r) {
  if (image.width < 1 || image.height < 1 || image.width > kPdfImageEdgeMax || image.height > kPdfImageEdgeMax ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return std::unexpected(std::string("PDF vector image has invalid RGBA dimensions."));
  if (!std::isfinite(image.x) || !std::isfinite(image.y) || !std::isfinite(image.w) || !std::isfinite(image.h) ||
      !(image.w > 0) || !(image.h > 0))
    return std::unexpected(std::string("PDF image placement is invalid."));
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
  r.xobjects.push_back(*i);
  r.content += fmt::format("q\n{} 0 0 {} {} {} cm\n/R{} Do\nQ\n", pdf_number(image.w), pdf_number(-image.h),
                           pdf_number(image.x), pdf_number(image.y + image.h), *i);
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
  const std::uint32_t w0 = crop ? crop->width : canvas_width, h0 = crop ? crop->height : canvas_height;
  const std::uint32_t cx = crop ? crop->x : 0, cy = crop ? crop->y : 0;
  std::uint32_t w = w0, h = h0;
  if (fit_width && target_width > 0 && target_width < w0 && w0 != 0 && h0 != 0) {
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
  PdfWriter writer;
  if (auto done = pdf_write_header(writer); !done) return std::unexpected(done.error());
  PdfResources resources;
  std::uint64_t budget = kPdfNodeBudget;
  const std::array<double, 4> bbox{0, 0, double(cx) + w0, double(cy) + h0};
  if (auto done = write_pdf_items(writer, items, resources, bbox, 0, budget); !done) return std::unexpected(done.error());
  auto f = pdf_allocate_object(writer);
  if (!f) return std::unexpected(f.error());
  if (auto done = write_form(writer, *f, bbox, resources); !done) return std::unexpected(done.error());
  const double sx = W / w0, sy = H / h0;
  const std::string content = fmt::format("q\n{} 0 0 {} {} {} cm\n/R{} Do\nQ\n", pdf_number(sx), pdf_number(-sy),
                                          pdf_number(sx * -double(cx)), pdf_number(sy * cy + H), *f);
  auto c = pdf_allocate_object(writer);
  if (!c) return std::unexpected(c.error());
  if (auto done = pdf_write_stream_object(writer, *c, "", as_bytes(content)); !done) return std::unexpected(done.error());
  auto p = pdf_allocate_object(writer);
  if (!p) return std::unexpected(p.error());
  if (auto done = pdf_write_object(writer, *p,
                                   fmt::format("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 {} {}] /Group << /S "
                                               "/Transparency /CS /DeviceRGB /I true /K false >> /Resources << "
                                               "/XObject << /R{} {} 0 R >> >> /Contents {} 0 R >>",
                                               pdf_number(W), pdf_number(H), *f, *f, *c));
      !done)
    return std::unexpected(done.error());
  writer.pages.push_back(*p);
  return finish_pdf_document(std::move(writer));
}

// ---- the builder -------------------------------------------------------------------------

namespace {

std::expected<std::string, std::string> point_text(const VectorTransform& t, VectorPoint p) {
  const VectorPoint q = apply_transform(t, p);
  if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::unexpected(std::string("a point is not finite"));
  return fmt::format("{} {}", pdf_number(q[0]), pdf_number(q[1]));
}

const std::vector<SubPath>& drawn_subpaths(const VectorObject& o) {
  if (o.live)
    if (const auto* offset = std::get_if<LiveOffset>(&*o.live)) return offset->output;
  return o.subpaths;
}

double flattened_length(const SubPath& sp, const VectorTransform& t) {
  const auto& a = sp.anchors;
  double length = 0;
  const std::size_t segments = a.size() < 2 ? 0 : sp.closed ? a.size() : a.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Anchor& p = a[i];
    const Anchor& q = a[(i + 1) % a.size()];
    const VectorPoint c[4] = {apply_transform(t, p.pos), apply_transform(t, p.out_handle), apply_transform(t, q.in_handle),
                              apply_transform(t, q.pos)};
    double px = c[0][0], py = c[0][1];
    for (int s = 1; s <= 32; ++s) {
      const double u = s / 32.0, v = 1 - u;
      const double x = v * v * v * c[0][0] + 3 * v * v * u * c[1][0] + 3 * v * u * u * c[2][0] + u * u * u * c[3][0];
      const double y = v * v * v * c[0][1] + 3 * v * v * u * c[1][1] + 3 * v * u * u * c[2][1] + u * u * u * c[3][1];
      length += std::hypot(x - px, y - py);
      px = x, py = y;
    }
  }
  return length;
}

struct Builder {
  std::uint64_t budget = kPdfNodeBudget;

  std::expected<std::optional<PdfPaint>, std::string> paint(const VectorPaint& paint, const VectorTransform& t) {
    if (std::holds_alternative<NoPaint>(paint)) return std::optional<PdfPaint>();
    if (const auto* s = std::get_if<SolidPaint>(&paint)) return std::optional<PdfPaint>(s->rgba);
    if (std::holds_alternative<PatternPaint>(paint)) return std::unexpected(std::string("pattern paint"));
    const auto& g = std::get<GradientPaint>(paint);
    if (g.spread == GradientSpread::Repeat) return std::unexpected(std::string("repeating gradient"));
    const VectorTransform m = compose_transforms(t, VectorTransform{g.xform[0], g.xform[1], g.xform[2], g.xform[3], g.xform[4], g.xform[5]});
    for (float v : m)
      if (!std::isfinite(v)) return std::unexpected(std::string("gradient placement not finite"));
    if (std::fabs(double(m[0]) * m[3] - double(m[1]) * m[2]) < 1e-12) return std::optional<PdfPaint>();
    if (g.ramp.stops.size() < 2) return std::optional<PdfPaint>();
    PdfGradient out;
    for (const ToolGradientStop& s : g.ramp.stops) {
      if (!std::isfinite(s.pos)) return std::unexpected(std::string("stop position not finite"));
      const float pos = std::clamp(g.ramp.reverse ? 1.0f - s.pos : s.pos, 0.0f, 1.0f);
      const Rgb8 c = s.use_main ? Rgb8{128, 128, 128} : s.color;
      out.stops.push_back({pos, {c[0], c[1], c[2], s.alpha}});
    }
    if (g.ramp.reverse) std::reverse(out.stops.begin(), out.stops.end());
    for (std::size_t i = 1; i < out.stops.size(); ++i) {
      if (!(out.stops[i].pos > out.stops[i - 1].pos)) return std::unexpected(std::string("stops not ascending"));
      if (out.stops[i].rgba[3] != out.stops[0].rgba[3]) return std::unexpected(std::string("stops differ in alpha"));
    }
    if (out.stops.front().pos > 0) out.stops.insert(out.stops.begin(), {0.0f, out.stops.front().rgba});
    if (out.stops.back().pos < 1) out.stops.push_back({1.0f, out.stops.back().rgba});
    out.placement = {m[0], m[1], m[2], m[3], m[4], m[5]};
    out.radial = g.kind == GradientPaintKind::Radial;
    if (out.radial) {
      if (!std::isfinite(g.focal[0]) || !std::isfinite(g.focal[1])) return std::unexpected(std::string("focal not finite"));
      out.focal = {std::clamp(g.focal[0], -0.999f, 0.999f), std::clamp(g.focal[1], -0.999f, 0.999f)};
      const float d = std::hypot(out.focal[0], out.focal[1]);
      if (d >= 0.999f) out.focal = {out.focal[0] * 0.999f / d, out.focal[1] * 0.999f / d};
    }
    return std::optional<PdfPaint>(std::move(out));
  }

  Result spend() {
    if (budget == 0) return std::unexpected(std::string("too many nodes"));
    --budget;
    return {};
  }

  Result node(const VectorNode& node, const VectorTransform& parent, const std::shared_ptr<const std::string>& clip,
              std::uint32_t depth, std::vector<PdfDrawItem>& out) {
    if (depth >= 129) return std::unexpected(std::string("nesting too deep"));
    if (auto s = spend(); !s) return s;
    if (const VectorGroup* g = node.group()) {
      if (g->hidden) return {};
      const VectorTransform t = compose_transforms(parent, g->transform);
      for (float v : t)
        if (!std::isfinite(v)) return std::unexpected(std::string("transform not finite"));
      const float opacity = std::isfinite(g->opacity) ? std::clamp(g->opacity, 0.0f, 1.0f) : 1.0f;
      const BlendMode blend = g->blend == BlendMode::PassThrough ? BlendMode::Normal : g->blend;
      if (!pdf_blend_name(blend)) return std::unexpected(std::string("blend mode"));
      std::shared_ptr<const std::string> inner_clip = clip;
      std::size_t drawn = g->children.size();
      if (g->clip && g->children.size() > 1 && g->children.back() && g->children.back()->object()) {
        if (g->clip_mode != ClipMode::Clip) return std::unexpected(std::string("opacity mask"));
        const VectorObject& shape = *g->children.back()->object();
        auto text = pdf_path_text(drawn_subpaths(shape), compose_transforms(t, shape.transform));
        if (!text) return std::unexpected(text.error());
        if (!text->empty()) inner_clip = std::make_shared<const std::string>(std::move(*text));
        drawn = g->children.size() - 1;
      }
      std::vector<PdfDrawItem> list;
      for (std::size_t i = 0; i < drawn; ++i)
        if (g->children[i])
          if (auto done = this->node(*g->children[i], t, inner_clip, depth + 1, list); !done) return done;
      if (opacity != 1.0f || blend != BlendMode::Normal || g->isolate)
        out.push_back({PdfGroupItem{std::move(list), opacity, blend}});
      else
        for (auto& item : list) out.push_back(std::move(item));
      return {};
    }
    const VectorObject& o = *node.object();
    if (o.hidden) return {};
    if (o.live && std::holds_alternative<AdvancedBox>(*o.live)) return std::unexpected(std::string("advanced object"));
    if (!pdf_blend_name(o.appearance.blend) || !std::isfinite(o.appearance.opacity))
      return std::unexpected(std::string("object blend or opacity"));
    const VectorTransform t = compose_transforms(parent, o.transform);
    auto path_text = pdf_path_text(drawn_subpaths(o), t);
    if (!path_text) return std::unexpected(path_text.error());
    if (path_text->empty()) return {};
    const auto path = std::make_shared<const std::string>(std::move(*path_text));
    std::vector<PdfDrawItem> items;
    for (const AppearanceItem& row : o.appearance.rows) {
      if (!row.visible) continue;
      if (row.kind == AppearanceRowKind::Stroke) {
        if (row.width_profile || row.start_marker || row.end_marker || row.align != 0)
          return std::unexpected(std::string("styled stroke"));
        if (!std::isfinite(row.width) || !std::isfinite(row.miter_limit) || !std::isfinite(row.dash_offset))
          return std::unexpected(std::string("stroke numbers"));
        if (row.width <= 0) continue;
      }
      auto p = paint(row.paint, t);
      if (!p) return std::unexpected(p.error());
      if (!*p) continue;
      if (row.kind == AppearanceRowKind::Fill) {
        if (auto s = spend(); !s) return s;
        items.push_back({PdfVectorItem{std::move(**p), std::nullopt, path, clip, row.fill_rule}});
        continue;
      }
      PdfStroke stroke;
      stroke.width = row.width;
      stroke.miter_limit = std::max(row.miter_limit, 1.0f);
      stroke.cap = row.cap;
      stroke.join = row.join;
      std::vector<float> dash;
      double sum = 0;
      for (float d : row.dash) {
        dash.push_back(std::isfinite(d) && d > 0 ? d : 0.0f);
        sum += dash.back();
      }
      if (!std::isfinite(sum)) return std::unexpected(std::string("dash sum"));
      if (dash.empty() || sum <= 0) {
        if (auto s = spend(); !s) return s;
        items.push_back({PdfVectorItem{std::move(**p), stroke, path, clip, 0}});
        continue;
      }
      if (dash.size() % 2 == 1) dash.insert(dash.end(), dash.begin(), dash.end()), sum *= 2;
      for (const SubPath& sp : drawn_subpaths(o)) {
        auto text = pdf_path_text({sp}, t);
        if (!text) return std::unexpected(text.error());
        if (text->empty()) continue;
        PdfStroke piece = stroke;
        piece.dash = dash;
        double used = sum;
        if (sp.closed) {
          const double length = flattened_length(sp, t);
          if (length > 0 && std::isfinite(length)) {
            const double repeats = std::max(1.0, std::round(length / sum));
            const double scale = length / (repeats * sum);
            for (float& d : piece.dash) d = static_cast<float>(d * scale);
            used = sum * scale;
          }
        }
        double phase = std::fmod(double(row.dash_offset), used);
        if (phase < 0) phase += used;
        piece.dash_phase = static_cast<float>(phase);
        if (auto s = spend(); !s) return s;
        items.push_back({PdfVectorItem{**p, piece, std::make_shared<const std::string>(std::move(*text)), clip, 0}});
      }
    }
    const float opacity = std::clamp(o.appearance.opacity, 0.0f, 1.0f);
    if (o.appearance.blend != BlendMode::Normal || opacity != 1.0f)
      out.push_back({PdfGroupItem{std::move(items), opacity, o.appearance.blend}});
    else
      for (auto& item : items) out.push_back(std::move(item));
    return {};
  }
};

}  // namespace

std::expected<std::string, std::string> pdf_path_text(const std::vector<SubPath>& subpaths,
                                                      const VectorTransform& t) {
  for (float v : t)
    if (!std::isfinite(v)) return std::unexpected(std::string("transform not finite"));
  std::string out;
  for (const SubPath& sp : subpaths) {
    const auto& a = sp.anchors;
    if (a.empty()) continue;
    auto start = point_text(t, a[0].pos);
    if (!start) return start;
    out += *start + " m\n";
    const std::size_t segments = a.size() < 2 ? 0 : sp.closed ? a.size() : a.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Anchor& p = a[i];
      const Anchor& q = a[(i + 1) % a.size()];
      const bool straight = p.out_handle == p.pos && q.in_handle == q.pos;
      if (straight) {
        // The closing side is left to the close operator.
        if (sp.closed && i + 1 == segments && q.pos == a[0].pos) continue;
        auto end = point_text(t, q.pos);
        if (!end) return end;
        out += *end + " l\n";
      } else {
        auto c1 = point_text(t, p.out_handle), c2 = point_text(t, q.in_handle), end = point_text(t, q.pos);
        if (!c1 || !c2 || !end) return std::unexpected(std::string("a point is not finite"));
        out += *c1 + " " + *c2 + " " + *end + " c\n";
      }
    }
    if (sp.closed) out += "h\n";
  }
  return out;
}

std::expected<std::vector<PdfDrawItem>, std::string> build_pdf_vector_items(const VectorNodeList& roots) {
  Builder builder;
  std::vector<PdfDrawItem> out;
  for (const VectorNodeRef& root : roots)
    if (root)
      if (auto done = builder.node(*root, kIdentityTransform, nullptr, 0, out); !done) return std::unexpected(done.error());
  return out;
}

}  // namespace quoril
