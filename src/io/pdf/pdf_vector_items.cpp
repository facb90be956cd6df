// The builder of a vector layer's drawing items: every object as the canvas draws it, in
// PDF paths and shadings. Corners are cut into the geometry, a width profile's stroke is its
// outline filled, markers are paths of their own, inside and outside strokes are clipped to
// their side, fading gradients paint through soft masks. Only what a page cannot draw (a
// pattern, a repeating gradient, a mesh, a blend mode PDF lacks, an opacity mask) goes in as
// a picture of that object alone.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "io/pdf/pdf_vector_page.h"
#include "io/pdf/pdf_writer.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/stroke_dashes.h"
#include "vector/geometry/stroke_markers.h"
#include "vector/geometry/variable_width.h"

namespace quoril {

namespace {

struct Refusal {
  std::string text;
  std::optional<PdfPictureReason> picture;  // set: a picture of the node can stand in
};
using Step = std::expected<void, Refusal>;

Refusal refused(std::string text) { return Refusal{std::move(text), std::nullopt}; }
Refusal needs_picture(PdfPictureReason reason) { return Refusal{"drawn as a picture", reason}; }

std::expected<std::string, std::string> pdf_point(const VectorTransform& t, VectorPoint p) {
  const VectorPoint q = apply_transform(t, p);
  if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::unexpected(std::string("Non-finite vector path"));
  return fmt::format("{} {}", pdf_number(q[0]), pdf_number(q[1]));
}

const AdvancedLive* advanced_live(const VectorObject& o) {
  const AdvancedBox* box = o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
  return box ? &**box : nullptr;
}

// What the object paints: an advanced object's generated outline once it has one, a live
// offset's outline, otherwise its own sub-paths.
const std::vector<SubPath>& painted_subpaths(const VectorObject& o) {
  if (const AdvancedLive* advanced = advanced_live(o); advanced && !advanced->output.empty()) return advanced->output;
  if (o.live)
    if (const auto* offset = std::get_if<LiveOffset>(&*o.live); offset && !offset->output.empty()) return offset->output;
  return o.subpaths;
}

std::string polygons_text(const std::vector<std::vector<VectorPoint>>& polygons) {
  std::string out;
  for (const auto& poly : polygons) {
    if (poly.size() < 3) continue;
    if (!std::all_of(poly.begin(), poly.end(), [](VectorPoint p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }))
      continue;
    out += fmt::format("{} {} m\n", pdf_number(poly[0][0]), pdf_number(poly[0][1]));
    for (std::size_t i = 1; i < poly.size(); ++i) out += fmt::format("{} {} l\n", pdf_number(poly[i][0]), pdf_number(poly[i][1]));
    out += "h\n";
  }
  return out;
}

std::uint8_t first_fill_rule(const std::vector<AppearanceItem>& rows) {
  for (const AppearanceItem& row : rows)
    if (row.kind == AppearanceRowKind::Fill) return row.fill_rule == 1 ? 1 : 0;
  return 0;
}

std::string node_name(const VectorNode& node) {
  if (const VectorGroup* g = node.group()) return g->name;
  return node.object()->name;
}

class LayerBuilder {
 public:
  LayerBuilder(const PdfNodePicture* picture, const PdfTextSource* text) : picture_(picture), text_(text) {}

  Step node(const VectorNode& node, const VectorTransform& parent, const std::shared_ptr<const std::string>& clip,
            std::uint32_t depth, std::vector<PdfDrawItem>& out) {
    std::vector<PdfDrawItem> mine;
    Step done = node_items(node, parent, clip, depth, mine);
    if (!done) {
      if (!done.error().picture || !picture_ || !*picture_) return done;
      auto image = (*picture_)(node, parent, *done.error().picture);
      if (!image) return std::unexpected(refused(image.error()));
      pictures.push_back({node_name(node), *done.error().picture});
      if (!*image) return {};
      (*image)->clip = clip;
      out.push_back({std::move(**image)});
      return {};
    }
    for (auto& item : mine) out.push_back(std::move(item));
    return {};
  }

  std::vector<PdfPictureObject> pictures;

 private:
  const PdfNodePicture* picture_;
  const PdfTextSource* text_;
  std::uint64_t budget_ = kPdfNodeBudget;

  // The text object's glyphs as real text, one item per face, for each solid fill row; none
  // when the object is no text, cannot be laid out again, or a face may not be embedded.
  std::optional<std::vector<std::pair<std::shared_ptr<const PdfEmbeddedFont>, std::vector<PdfTextGlyph>>>> text_runs(
      const VectorObject& o, const VectorTransform& t) {
    if (!text_ || !text_->glyphs || !text_->fonts || !o.live || !std::holds_alternative<LiveText>(*o.live)) return std::nullopt;
    const auto placed = text_->glyphs(o);
    if (!placed || placed->empty()) return std::nullopt;
    std::vector<std::pair<std::shared_ptr<const PdfEmbeddedFont>, std::vector<PdfTextGlyph>>> runs;
    for (const PlacedGlyph& g : *placed) {
      auto font = text_->fonts->use(g.face, g.glyph, g.text);
      if (!font) return std::nullopt;
      const VectorTransform& m = g.em_to_layout;
      const VectorTransform at = compose_transforms(t, m);
      auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == font; });
      if (run == runs.end()) run = runs.insert(runs.end(), {font, {}});
      run->second.push_back({g.glyph, {at[0], at[1], at[2], at[3], at[4], at[5]}});
    }
    return runs;
  }

  Step spend() {
    if (budget_ == 0) return std::unexpected(refused("too many nodes"));
    --budget_;
    return {};
  }

  std::expected<std::optional<PdfPaint>, Refusal> paint(const VectorPaint& paint, const VectorTransform& t) {
    if (std::holds_alternative<NoPaint>(paint)) return std::optional<PdfPaint>();
    if (const auto* s = std::get_if<SolidPaint>(&paint)) return std::optional<PdfPaint>(s->rgba);
    if (std::holds_alternative<PatternPaint>(paint)) return std::unexpected(needs_picture(PdfPictureReason::PatternPaint));
    const auto& g = std::get<GradientPaint>(paint);
    if (g.spread != GradientSpread::Pad) return std::unexpected(needs_picture(PdfPictureReason::RepeatingGradient));
    const VectorTransform m = compose_transforms(t, VectorTransform{g.xform[0], g.xform[1], g.xform[2], g.xform[3], g.xform[4], g.xform[5]});
    for (float v : m)
      if (!std::isfinite(v)) return std::unexpected(refused("gradient placement not finite"));
    if (std::fabs(double(m[0]) * m[3] - double(m[1]) * m[2]) < 1e-12) return std::optional<PdfPaint>();
    if (g.ramp.stops.size() < 2) return std::optional<PdfPaint>();
    PdfGradient out;
    for (const ToolGradientStop& s : g.ramp.stops) {
      if (!std::isfinite(s.pos)) return std::unexpected(refused("stop position not finite"));
      const float pos = std::clamp(g.ramp.reverse ? 1.0f - s.pos : s.pos, 0.0f, 1.0f);
      const Rgb8 c = s.use_main ? Rgb8{128, 128, 128} : s.color;
      out.stops.push_back({pos, {c[0], c[1], c[2], s.alpha}});
    }
    if (g.ramp.reverse) std::reverse(out.stops.begin(), out.stops.end());
    // Stops in the order the canvas lays them: by position, ties as they come (a hard edge).
    std::stable_sort(out.stops.begin(), out.stops.end(),
                     [](const PdfGradientStop& a, const PdfGradientStop& b) { return a.pos < b.pos; });
    if (out.stops.front().pos > 0) out.stops.insert(out.stops.begin(), {0.0f, out.stops.front().rgba});
    if (out.stops.back().pos < 1) out.stops.push_back({1.0f, out.stops.back().rgba});
    out.placement = {m[0], m[1], m[2], m[3], m[4], m[5]};
    out.radial = g.kind == GradientPaintKind::Radial;
    if (out.radial) {
      if (!std::isfinite(g.focal[0]) || !std::isfinite(g.focal[1])) return std::unexpected(refused("focal not finite"));
      // A shading's two circles apart make the cone the canvas draws.
      out.focal = drawn_focal(g);
      out.focal_radius = clamped_focal_radius(g.focal_radius);
    }
    return std::optional<PdfPaint>(std::move(out));
  }

  Step push(std::vector<PdfDrawItem>& out, PdfVectorItem item) {
    if (auto s = spend(); !s) return s;
    out.push_back({std::move(item)});
    return {};
  }

  Step markers(const std::vector<SubPath>& paths, const VectorTransform& t, const AppearanceItem& row,
               const PdfPaint& paint, const std::shared_ptr<const std::string>& clip, const PdfVectorItem& side,
               std::vector<PdfDrawItem>& out) {
    for (const StrokeMarker& m : stroke_row_markers(paths, t, row)) {
      auto text = pdf_path_text(m.shape, kIdentityTransform);
      if (!text) return std::unexpected(refused(text.error()));
      if (text->empty()) continue;
      PdfVectorItem item{paint, std::nullopt, std::make_shared<const std::string>(std::move(*text)), clip, 0,
                         side.inner_clip, side.inner_clip_even_odd};
      if (m.stroked) item.stroke = PdfStroke{m.line_width, 4, 0, {}, 1, 1};
      if (auto done = push(out, std::move(item)); !done) return done;
    }
    return {};
  }

  Step stroke_row(const std::vector<SubPath>& paths, const std::vector<AppearanceItem>& rows, const AppearanceItem& row,
                  const VectorTransform& t, const std::shared_ptr<const std::string>& path,
                  const std::shared_ptr<const std::string>& clip, const PdfPaint& paint, std::vector<PdfDrawItem>& out) {
    if (row.width_profile && !row.width_profile->empty()) {
      // The stroke is its outline filled; join, alignment and dashes play no part.
      std::string outline;
      for (const SubPath& sp : paths)
        outline += polygons_text(variable_width_stroke_outline(sp, t, *row.width_profile, row.cap, row.width));
      if (!outline.empty())
        if (auto done = push(out, PdfVectorItem{paint, std::nullopt, std::make_shared<const std::string>(std::move(outline)),
                                                clip, 0, nullptr, false});
            !done)
          return done;
      return markers(paths, t, row, paint, clip, PdfVectorItem{}, out);
    }
    PdfVectorItem side;
    const bool aligned = (row.align == 1 || row.align == 2) &&
                         std::any_of(paths.begin(), paths.end(), [](const SubPath& sp) { return sp.closed; });
    if (aligned) {
      // The doubled stroke keeps the half on its side of the fill area: inside clips to the
      // path, outside to everything but it.
      if (row.align == 1) {
        side.inner_clip = path;
        side.inner_clip_even_odd = first_fill_rule(rows) == 1;
      } else {
        side.inner_clip = std::make_shared<const std::string>(
            "-8000000 -8000000 m\n8000000 -8000000 l\n8000000 8000000 l\n-8000000 8000000 l\nh\n" + *path);
        side.inner_clip_even_odd = true;
      }
    }
    if (auto done = markers(paths, t, row, paint, clip, side, out); !done) return done;
    PdfStroke stroke;
    stroke.width = aligned ? 2 * row.width : row.width;
    stroke.miter_limit = std::max(row.miter_limit, 1.0f);
    stroke.cap = row.cap;
    stroke.join = row.join;
    const std::vector<double> dash = stroke_dash_lengths(row.dash);
    if (dash.empty()) {
      PdfVectorItem item{paint, stroke, path, clip, 0, side.inner_clip, side.inner_clip_even_odd};
      return push(out, std::move(item));
    }
    // Each sub-path starts its pattern afresh; a closed one gets a whole number of cycles.
    for (const SubPath& sp : paths) {
      auto text = pdf_path_text({sp}, t);
      if (!text) return std::unexpected(refused(text.error()));
      if (text->empty()) continue;
      std::vector<double> lengths = dash;
      if (sp.closed)
        if (auto fitted = fit_dash_cycles(dash, dash_outline_length(sp, t))) lengths = *fitted;
      double sum = 0;
      PdfStroke piece = stroke;
      for (double d : lengths) piece.dash.push_back(float(d)), sum += d;
      double phase = std::fmod(double(row.dash_offset), sum);
      if (phase < 0) phase += sum;
      piece.dash_phase = float(phase);
      PdfVectorItem item{paint, piece, std::make_shared<const std::string>(std::move(*text)), clip, 0, side.inner_clip,
                         side.inner_clip_even_odd};
      if (auto done = push(out, std::move(item)); !done) return done;
    }
    return {};
  }

  // The rows of one shape, bottom first.
  // With `text_row`, a visible fill row of solid paint is drawn by it instead.
  Step shape(const std::vector<SubPath>& paths, const std::vector<AppearanceItem>& rows, const VectorTransform& t,
             const std::shared_ptr<const std::string>& clip, std::vector<PdfDrawItem>& out,
             const std::function<Step(const AppearanceItem&, std::vector<PdfDrawItem>&)>& text_row = {}) {
    auto path_text = pdf_path_text(paths, t);
    if (!path_text) return std::unexpected(refused(path_text.error()));
    if (path_text->empty()) return {};
    const auto path = std::make_shared<const std::string>(std::move(*path_text));
    for (const AppearanceItem& row : rows) {
      if (!row.visible) continue;
      if (text_row && row.kind == AppearanceRowKind::Fill && std::holds_alternative<SolidPaint>(row.paint)) {
        if (auto done = text_row(row, out); !done) return done;
        continue;
      }
      if (row.kind == AppearanceRowKind::Stroke) {
        if (!std::isfinite(row.width) || !std::isfinite(row.miter_limit) || !std::isfinite(row.dash_offset))
          return std::unexpected(refused("stroke numbers"));
        if (row.width <= 0) continue;
      }
      auto p = paint(row.paint, t);
      if (!p) return std::unexpected(p.error());
      if (!*p) continue;
      if (row.kind == AppearanceRowKind::Fill) {
        if (auto done = push(out, PdfVectorItem{std::move(**p), std::nullopt, path, clip, row.fill_rule, nullptr, false}); !done) return done;
        continue;
      }
      if (auto done = stroke_row(paths, rows, row, t, path, clip, **p, out); !done) return done;
    }
    return {};
  }

  static void wrap(std::vector<PdfDrawItem> items, float opacity, BlendMode blend, std::vector<PdfDrawItem>& out) {
    if (blend != BlendMode::Normal || opacity != 1.0f)
      out.push_back({PdfGroupItem{std::move(items), opacity, blend}});
    else
      for (auto& item : items) out.push_back(std::move(item));
  }

  Step object_items(const VectorObject& o, const VectorTransform& parent, const std::shared_ptr<const std::string>& clip,
                    std::vector<PdfDrawItem>& out) {
    if (o.hidden) return {};
    if (!std::isfinite(o.appearance.opacity)) return std::unexpected(refused("object opacity"));
    if (!pdf_blend_name(o.appearance.blend)) return std::unexpected(needs_picture(PdfPictureReason::BlendMode));
    const VectorTransform t = compose_transforms(parent, o.transform);
    for (float v : t)
      if (!std::isfinite(v)) return std::unexpected(refused("transform not finite"));
    std::vector<PdfDrawItem> items;
    const AdvancedLive* advanced = advanced_live(o);
    if (advanced && !advanced->pieces.empty()) {
      // Generated pieces draw instead of the object, each with its own rows; a translucent
      // or blended one goes over the others at its opacity, as the canvas lays it.
      for (const AdvancedPiece& piece : advanced->pieces) {
        std::vector<PdfDrawItem> drawn;
        if (auto done = shape(piece.subpaths, piece.rows, t, clip, drawn); !done) return done;
        const bool layered = !(piece.opacity >= 1.0f) || piece.blend != BlendMode::Normal;
        const float k = std::isfinite(piece.opacity) ? std::clamp(piece.opacity, 0.0f, 1.0f) : 0.0f;
        if (layered)
          items.push_back({PdfGroupItem{std::move(drawn), k, BlendMode::Normal}});
        else
          for (auto& item : drawn) items.push_back(std::move(item));
      }
    } else if (advanced && std::holds_alternative<AdvMesh>(advanced->parameters)) {
      return std::unexpected(needs_picture(PdfPictureReason::Mesh));
    } else if (auto runs = text_runs(o, t)) {
      // The letters' outlines still carry the strokes and any other paint.
      auto text_row = [&](const AppearanceItem& row, std::vector<PdfDrawItem>& drawn) -> Step {
        const auto& rgba = std::get<SolidPaint>(row.paint).rgba;
        for (const auto& [font, glyphs] : *runs) {
          if (auto s = spend(); !s) return s;
          drawn.push_back({PdfTextItem{font, glyphs, rgba, clip}});
        }
        return {};
      };
      if (auto done = shape(painted_subpaths(o), o.appearance.rows, t, clip, items, text_row); !done) return done;
    } else if (auto done = shape(painted_subpaths(o), o.appearance.rows, t, clip, items); !done) {
      return done;
    }
    wrap(std::move(items), std::clamp(o.appearance.opacity, 0.0f, 1.0f), o.appearance.blend, out);
    return {};
  }

  Step group_items(const VectorGroup& g, const VectorTransform& parent, const std::shared_ptr<const std::string>& clip,
                   std::uint32_t depth, std::vector<PdfDrawItem>& out) {
    if (g.hidden) return {};
    const VectorTransform t = compose_transforms(parent, g.transform);
    for (float v : t)
      if (!std::isfinite(v)) return std::unexpected(refused("transform not finite"));
    const float opacity = std::isfinite(g.opacity) ? std::clamp(g.opacity, 0.0f, 1.0f) : 1.0f;
    const BlendMode blend = g.blend == BlendMode::PassThrough ? BlendMode::Normal : g.blend;
    if (!pdf_blend_name(blend)) return std::unexpected(needs_picture(PdfPictureReason::BlendMode));
    std::shared_ptr<const std::string> inner_clip = clip;
    std::size_t drawn = g.children.size();
    if (g.clip && g.children.size() > 1 && g.children.back() && g.children.back()->object()) {
      if (g.clip_mode != ClipMode::Clip) return std::unexpected(needs_picture(PdfPictureReason::OpacityMask));
      const VectorObject& mask = *g.children.back()->object();
      auto text = pdf_path_text(painted_subpaths(mask), compose_transforms(t, mask.transform));
      if (!text) return std::unexpected(refused(text.error()));
      if (!text->empty()) inner_clip = std::make_shared<const std::string>(std::move(*text));
      drawn = g.children.size() - 1;
    }
    std::vector<PdfDrawItem> list;
    for (std::size_t i = 0; i < drawn; ++i)
      if (g.children[i])
        if (auto done = node(*g.children[i], t, inner_clip, depth + 1, list); !done) return done;
    if (opacity != 1.0f || blend != BlendMode::Normal || g.isolate)
      out.push_back({PdfGroupItem{std::move(list), opacity, blend}});
    else
      for (auto& item : list) out.push_back(std::move(item));
    return {};
  }

  Step node_items(const VectorNode& node, const VectorTransform& parent, const std::shared_ptr<const std::string>& clip,
                  std::uint32_t depth, std::vector<PdfDrawItem>& out) {
    if (depth >= 129) return std::unexpected(refused("nesting too deep"));
    if (auto s = spend(); !s) return s;
    if (const VectorGroup* g = node.group()) return group_items(*g, parent, clip, depth, out);
    return object_items(*node.object(), parent, clip, out);
  }
};

}  // namespace

std::expected<std::string, std::string> pdf_path_text(const std::vector<SubPath>& subpaths,
                                                      const VectorTransform& t) {
  for (float v : t)
    if (!std::isfinite(v)) return std::unexpected(std::string("transform not finite"));
  std::string out;
  for (const SubPath& sp : subpaths) {
    const auto run = subpath_to_cubics(sp);
    if (!run) continue;
    auto start = pdf_point(t, run->start);
    if (!start) return start;
    out += *start + " m\n";
    for (std::size_t i = 0; i < run->segments.size(); ++i) {
      const CubicSegment& s = run->segments[i];
      if (s.c1 == s.from && s.c2 == s.to) {
        // The closing side is left to the close operator.
        if (sp.closed && i + 1 == run->segments.size() && s.to == run->start) continue;
        auto end = pdf_point(t, s.to);
        if (!end) return end;
        out += *end + " l\n";
      } else {
        auto c1 = pdf_point(t, s.c1), c2 = pdf_point(t, s.c2), end = pdf_point(t, s.to);
        if (!c1 || !c2 || !end) return std::unexpected(std::string("Non-finite vector path"));
        out += *c1 + " " + *c2 + " " + *end + " c\n";
      }
    }
    if (sp.closed) out += "h\n";
  }
  return out;
}

std::expected<PdfVectorItems, std::string> build_pdf_vector_layer(const VectorNodeList& roots,
                                                                  const PdfNodePicture& picture,
                                                                  const PdfTextSource& text) {
  LayerBuilder builder(&picture, &text);
  PdfVectorItems out;
  for (const VectorNodeRef& root : roots)
    if (root)
      if (auto done = builder.node(*root, kIdentityTransform, nullptr, 0, out.items); !done)
        return std::unexpected(done.error().text);
  out.pictures = std::move(builder.pictures);
  return out;
}

std::expected<std::vector<PdfDrawItem>, std::string> build_pdf_vector_items(const VectorNodeList& roots) {
  auto built = build_pdf_vector_layer(roots, PdfNodePicture{});
  if (!built) return std::unexpected(built.error());
  return std::move(built->items);
}

}  // namespace quoril
