// Filters: filter elements and CSS filter functions as chains of primitives run over the
// drawn artwork; a plain drop shadow kept as the layer's effect.
#include "io/svg/svg_reader_inside.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <variant>

namespace quoril::svg_read {

namespace {

// Where the parenthesis open at `open` closes, nested ones skipped; npos when it never does.
std::size_t closing_parenthesis(std::string_view text, std::size_t open) {
  int level = 0;
  for (std::size_t at = open; at < text.size(); ++at)
    if (text[at] == '(') ++level;
    else if (text[at] == ')' && --level == 0) return at;
  return std::string_view::npos;
}

// How far the strokes among `items` reach past their geometry, in the space `to_space` maps
// the items into: half a stroke's width, out to its miter or square cap's corner.
float stroke_reach(const std::vector<SvgItem>& items, const VectorTransform& to_space) {
  float reach = 0;
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      const float stretch = transform_stretch(compose_transforms(to_space, o->transform));
      for (const AppearanceItem& row : o->rows)
        if (row.kind == AppearanceRowKind::Stroke && row.visible && !std::holds_alternative<NoPaint>(row.paint) &&
            std::isfinite(row.width))
          reach = std::max(reach, row.width * std::max(row.miter_limit, std::numbers::sqrt2_v<float>) * stretch);
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
      reach = std::max(reach, stroke_reach(g->children, compose_transforms(to_space, g->transform)));
    }
  }
  return std::isfinite(reach) ? reach : 0.0f;
}

// A length as CSS functions take it: with a unit unless it is zero or `unitless` allows
// none, never a percentage.
std::optional<float> css_function_length(std::string_view word, bool unitless_allowed = false) {
  word = svg_trim(word);
  const std::optional<float> length = svg_parse_length(word);
  if (!length || word.ends_with('%')) return std::nullopt;
  const bool unitless = std::isdigit(static_cast<unsigned char>(word.back())) || word.back() == '.';
  if (unitless && *length != 0 && !unitless_allowed) return std::nullopt;
  return length;
}

// A list of CSS filter functions as the primitives they stand for; empty when one of them
// is not read here or does not parse. `current` is the element's colour: a drop shadow's
// colour when it names none or says currentColor. In a presentation attribute lengths and
// angles may go without units, as every length and angle of one may.
std::vector<SvgFilterPrimitive> css_filter_chain(std::string_view text, float scale_x, float scale_y,
                                                 const std::array<std::uint8_t, 4>& current, bool in_attribute) {
  std::vector<SvgFilterPrimitive> chain;
  std::size_t pos = 0;
  while (pos < text.size() && chain.size() < 64) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size()) break;
    const std::size_t open = text.find('(', pos);
    if (open == std::string_view::npos) return {};
    const std::size_t close = closing_parenthesis(text, open);
    if (close == std::string_view::npos) return {};
    // Function names are read in any case.
    std::string name(svg_trim(text.substr(pos, open - pos)));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view args = svg_trim(text.substr(open + 1, close - open - 1));
    pos = close + 1;
    // A function's amount: a number or a percentage, never negative; anything else makes
    // the whole property invalid, so the element is drawn without a filter.
    bool invalid = false;
    const auto amount = [&](float fallback, bool clamp) {
      if (args.empty()) return fallback;
      std::size_t p = 0;
      const std::optional<float> read = svg_read_number(args, p);
      float v = read.value_or(-1.0f);
      if (p < args.size() && args[p] == '%') v /= 100.0f, ++p;
      if (!read || p != args.size() || !(v >= 0) || !std::isfinite(v)) {
        invalid = true;
        return fallback;
      }
      return clamp ? std::min(v, 1.0f) : v;
    };
    SvgFilterPrimitive p;
    const auto matrix3 = [&](const std::array<float, 9>& m) {
      p.kind = SvgFilterKind::ColorMatrix;
      p.matrix = {m[0], m[1], m[2], 0, 0, m[3], m[4], m[5], 0, 0, m[6], m[7], m[8], 0, 0, 0, 0, 0, 1, 0};
    };
    using T = SvgTransferFunction::Type;
    if (name == "blur") {
      const float r = args.empty() ? 0.0f : css_function_length(args, in_attribute).value_or(-1.0f);
      if (r < 0) return {};
      p.kind = SvgFilterKind::Blur, p.sx = r * scale_x, p.sy = r * scale_y;
    } else if (name == "drop-shadow") {
      // Two or three lengths side by side, with at most one colour before or after them.
      std::vector<float> lengths;
      const auto unit_colour = [](const std::array<std::uint8_t, 4>& c) {
        return std::array<float, 4>{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
      };
      std::array<float, 4> colour = unit_colour(current);
      int colours = 0;
      bool colour_after_lengths = false;
      for (std::size_t q = 0; q < args.size();) {
        if (std::isspace(static_cast<unsigned char>(args[q]))) {
          ++q;
          continue;
        }
        std::size_t e = q;
        while (e < args.size() && !std::isspace(static_cast<unsigned char>(args[e])) && args[e] != '(') ++e;
        if (e < args.size() && args[e] == '(') {
          e = closing_parenthesis(args, e);
          if (e == std::string_view::npos) return {};
          ++e;
        }
        const std::string_view word = args.substr(q, e - q);
        q = e;
        if (auto l = css_function_length(word, in_attribute); l && word.find('(') == std::string_view::npos) {
          if (colour_after_lengths) return {};  // a colour between the lengths
          lengths.push_back(*l);
          continue;
        }
        // Keywords are read in any case, as CSS reads them.
        if (svg_ascii_lower(word) == "currentcolor") colour = unit_colour(current);
        else if (auto c = svg_parse_color(word)) colour = unit_colour(*c);
        else return {};
        if (++colours > 1) return {};
        colour_after_lengths = !lengths.empty();
      }
      if (lengths.size() < 2 || lengths.size() > 3 || (lengths.size() == 3 && lengths[2] < 0)) return {};
      p.kind = SvgFilterKind::DropShadow;
      p.dx = lengths[0] * scale_x, p.dy = lengths[1] * scale_y;
      p.sx = (lengths.size() > 2 ? lengths[2] : 0.0f) * scale_x, p.sy = (lengths.size() > 2 ? lengths[2] : 0.0f) * scale_y;
      p.color = colour;
    } else if (name == "grayscale") {
      const float a = 1 - amount(1, true);
      matrix3({0.2126f + 0.7874f * a, 0.7152f - 0.7152f * a, 0.0722f - 0.0722f * a, 0.2126f - 0.2126f * a,
               0.7152f + 0.2848f * a, 0.0722f - 0.0722f * a, 0.2126f - 0.2126f * a, 0.7152f - 0.7152f * a,
               0.0722f + 0.9278f * a});
    } else if (name == "sepia") {
      const float a = 1 - amount(1, true);
      matrix3({0.393f + 0.607f * a, 0.769f - 0.769f * a, 0.189f - 0.189f * a, 0.349f - 0.349f * a, 0.686f + 0.314f * a,
               0.168f - 0.168f * a, 0.272f - 0.272f * a, 0.534f - 0.534f * a, 0.131f + 0.869f * a});
    } else if (name == "saturate") {
      const float k = amount(1, false);
      matrix3({0.213f + 0.787f * k, 0.715f - 0.715f * k, 0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f + 0.285f * k,
               0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f - 0.715f * k, 0.072f + 0.928f * k});
    } else if (name == "hue-rotate") {
      // An angle: a unit after any number but zero, in degrees where a presentation attribute
      // leaves it out.
      std::size_t q = 0;
      const std::optional<float> read = args.empty() ? 0.0f : svg_read_number(args, q);
      if (!read) return {};
      float degrees = *read;
      std::string unit(args.substr(q));
      std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (unit == "rad") degrees *= 180.0f / std::numbers::pi_v<float>;
      else if (unit == "turn") degrees *= 360.0f;
      else if (unit == "grad") degrees *= 0.9f;
      else if (unit != "deg" && !(unit.empty() && (degrees == 0 || in_attribute))) return {};
      const float a = degrees * std::numbers::pi_v<float> / 180.0f, c = std::cos(a), sn = std::sin(a);
      matrix3({0.213f + c * 0.787f - sn * 0.213f, 0.715f - c * 0.715f - sn * 0.715f, 0.072f - c * 0.072f + sn * 0.928f,
               0.213f - c * 0.213f + sn * 0.143f, 0.715f + c * 0.285f + sn * 0.140f, 0.072f - c * 0.072f - sn * 0.283f,
               0.213f - c * 0.213f - sn * 0.787f, 0.715f - c * 0.715f + sn * 0.715f, 0.072f + c * 0.928f + sn * 0.072f});
    } else if (name == "invert" || name == "opacity" || name == "brightness" || name == "contrast") {
      p.kind = SvgFilterKind::ComponentTransfer;
      const bool bounded = name == "invert" || name == "opacity";
      const float a = amount(1, bounded);
      for (int c = 0; c < 3; ++c) {
        SvgTransferFunction& f = p.transfer[std::size_t(c)];
        if (name == "invert") f.type = T::Table, f.table = {a, 1 - a};
        else if (name == "brightness") f.type = T::Linear, f.slope = a, f.intercept = 0;
        else if (name == "contrast") f.type = T::Linear, f.slope = a, f.intercept = 0.5f - 0.5f * a;
      }
      if (name == "opacity") p.transfer[3].type = T::Table, p.transfer[3].table = {0, a};
    } else {
      return {};
    }
    if (invalid) return {};
    chain.push_back(std::move(p));
  }
  return chain;
}

// A filtered element, drawn with its filter into an image in its place: the vector model
// holds no filter effects, so the picture is kept as the file shows it.
// The drop shadow a chain draws, when it is nothing else: one feDropShadow, or a blur and an
// offset of the alpha flooded with one colour and merged under the element. In the chain's
// pixels: deviation, offset and the straight flood colour.
struct PlainShadow {
  float deviation_x = 0, deviation_y = 0, dx = 0, dy = 0;
  std::array<float, 4> color{0, 0, 0, 1};
};

std::optional<PlainShadow> plain_drop_shadow(const std::vector<SvgFilterPrimitive>& chain) {
  for (const SvgFilterPrimitive& p : chain)
    if (p.subregion) return std::nullopt;
  const auto first_input = [](const SvgFilterPrimitive& p) {
    return p.in.empty() || p.in == "SourceGraphic" || p.in == "SourceAlpha";
  };
  const auto follows = [](const SvgFilterPrimitive& p, const SvgFilterPrimitive& before) {
    return p.in.empty() || (!before.result.empty() && p.in == before.result);
  };
  PlainShadow out;
  if (chain.size() == 1 && chain[0].kind == SvgFilterKind::DropShadow && first_input(chain[0]) &&
      chain[0].in != "SourceAlpha") {
    out.deviation_x = chain[0].sx, out.deviation_y = chain[0].sy, out.dx = chain[0].dx, out.dy = chain[0].dy;
    out.color = chain[0].color;
    return out;
  }
  if (chain.size() != 5) return std::nullopt;
  const SvgFilterPrimitive &a = chain[0], &b = chain[1], &flood = chain[2], &in = chain[3], &merge = chain[4];
  const bool blur_first = a.kind == SvgFilterKind::Blur && b.kind == SvgFilterKind::Offset;
  const bool offset_first = a.kind == SvgFilterKind::Offset && b.kind == SvgFilterKind::Blur;
  if (!(blur_first || offset_first) || !first_input(a) || !follows(b, a) || b.result.empty()) return std::nullopt;
  if (flood.kind != SvgFilterKind::Flood || in.kind != SvgFilterKind::Composite || in.op != "in" || !follows(in, flood) ||
      in.in2 != b.result)
    return std::nullopt;
  if (merge.kind != SvgFilterKind::Merge || merge.inputs.size() != 2 || merge.inputs[1] != "SourceGraphic" ||
      !(merge.inputs[0].empty() ? true : !in.result.empty() && merge.inputs[0] == in.result))
    return std::nullopt;
  const SvgFilterPrimitive& blur = blur_first ? a : b;
  const SvgFilterPrimitive& offset = blur_first ? b : a;
  out.deviation_x = blur.sx, out.deviation_y = blur.sy, out.dx = offset.sx, out.dy = offset.sy;
  out.color = flood.color;
  return out;
}

// A picture on a grid of its own laid onto the canvas through `to_canvas` (grid pixels to
// canvas pixels), each canvas pixel taking the grid's colour under its centre, blended between
// the four nearest grid pixels: the image's place and size, and its premultiplied pixels.
std::optional<std::pair<SvgImage, SvgFilterPicture>> onto_canvas(const SvgFilterPicture& grid,
                                                                 const VectorTransform& to_canvas,
                                                                 std::uint32_t canvas_w, std::uint32_t canvas_h) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const float gw = float(grid.width), gh = float(grid.height);
  for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{gw, 0}, VectorPoint{0, gh}, VectorPoint{gw, gh}}) {
    const VectorPoint q = apply_transform(to_canvas, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
  const std::int64_t cx0 = canvas_pixel(std::floor(x0), canvas_w), cy0 = canvas_pixel(std::floor(y0), canvas_h);
  const std::int64_t cx1 = canvas_pixel(std::ceil(x1), canvas_w), cy1 = canvas_pixel(std::ceil(y1), canvas_h);
  if (cx1 <= cx0 || cy1 <= cy0) return std::nullopt;
  SvgImage image;
  image.x = cx0, image.y = cy0;
  image.width = std::uint32_t(cx1 - cx0), image.height = std::uint32_t(cy1 - cy0);
  SvgFilterPicture out{image.width, image.height, std::vector<float>(std::size_t(image.width) * image.height * 4, 0.0f)};
  const VectorTransform back = invert_transform(to_canvas);
  const auto at = [&](std::int64_t x, std::int64_t y, int c) {
    if (x < 0 || y < 0 || x >= std::int64_t(grid.width) || y >= std::int64_t(grid.height)) return 0.0f;
    return grid.rgba[(std::size_t(y) * grid.width + std::size_t(x)) * 4 + std::size_t(c)];
  };
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const VectorPoint g = apply_transform(back, {float(cx0 + x) + 0.5f, float(cy0 + y) + 0.5f});
      const float u = g[0] - 0.5f, v = g[1] - 0.5f;
      if (!(u > -1 && v > -1 && u < gw && v < gh)) continue;
      const std::int64_t ix = std::int64_t(std::floor(u)), iy = std::int64_t(std::floor(v));
      const float fu = u - float(ix), fv = v - float(iy);
      float* d = &out.rgba[(std::size_t(y) * image.width + x) * 4];
      for (int c = 0; c < 4; ++c)
        d[c] = (at(ix, iy, c) * (1 - fu) + at(ix + 1, iy, c) * fu) * (1 - fv) +
               (at(ix, iy + 1, c) * (1 - fu) + at(ix + 1, iy + 1, c) * fu) * fv;
    }
  return std::pair{std::move(image), std::move(out)};
}

// Hands `each(entry, reference)` the entries of a filter list in turn, a url() reference
// with what its brackets hold, a function whole, until it returns false; false when the list
// does not split into them.
template <class Each>
bool each_filter_entry(std::string_view list, Each each) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && std::isspace(static_cast<unsigned char>(list[pos]))) ++pos;
    if (pos >= list.size()) break;
    const std::size_t open = list.find('(', pos);
    if (open == std::string_view::npos) return false;
    const std::string_view name = svg_trim(list.substr(pos, open - pos));
    const bool reference = name.size() == 3 && std::equal(name.begin(), name.end(), "url", [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    std::size_t close = closing_parenthesis(list, open);
    // A reference left open at the end of the value closes there.
    if (close == std::string_view::npos && reference && list.find(')', open) == std::string_view::npos) close = list.size();
    if (close == std::string_view::npos && !reference) {
      // So does a function, with every bracket still open inside it.
      std::size_t open_brackets = 0;
      for (std::size_t at = open; at < list.size(); ++at)
        if (list[at] == '(') ++open_brackets;
        else if (list[at] == ')') --open_brackets;
      const std::string closed = std::string(list.substr(pos)) + std::string(open_brackets, ')');
      each(std::string_view(closed), false);
      return true;
    }
    if (close == std::string_view::npos) return false;
    const std::string_view entry = reference ? list.substr(open + 1, close - open - 1) : list.substr(pos, close + 1 - pos);
    pos = close + 1;
    if (!each(entry, reference)) break;
  }
  return true;
}

}  // namespace

bool css_filter_list_valid(std::string_view list, bool in_attribute) {
  bool valid = true;
  const bool split = each_filter_entry(list, [&](std::string_view entry, bool reference) {
    if (!reference && css_filter_chain(entry, 1, 1, {0, 0, 0, 255}, in_attribute).empty()) valid = false;
    return valid;
  });
  return split && valid;
}

std::vector<Reader::FilterStep> Reader::filter_steps(const Style& s) const {
  std::vector<FilterStep> steps;
  bool references = false;
  const bool split = each_filter_entry(s.filter, [&](std::string_view entry, bool reference) {
    references = references || reference;
    if (reference) {
      // A reference to nothing, or to what is not a filter, is passed over.
      const pugi::xml_node node = lookup(url_id("url(" + std::string(entry) + ")"));
      if (node && local_name(node) == "filter") steps.push_back({node, {}});
      return steps.size() < 64;
    }
    if (steps.empty() || steps.back().filter) steps.push_back({});
    if (!steps.back().functions.empty()) steps.back().functions += ' ';
    steps.back().functions += entry;
    return steps.size() < 64;
  });
  if (!split) return {};
  // References that all name nothing a filter can be made of leave no filter to draw the
  // element with: it is not drawn. That is one step of no filter and no functions.
  if (steps.empty() && references) return {FilterStep{}};
  // One function the list cannot read makes the whole value invalid.
  for (const FilterStep& step : steps)
    if (!step.filter && css_filter_chain(step.functions, 1, 1, {0, 0, 0, 255}, s.filter_from_attribute).empty()) return {};
  return steps;
}

std::vector<SvgItem> Reader::filtered(std::vector<SvgItem> items, const pugi::xml_node& given, const Style& s,
                                      const VectorTransform& parent_ctm, const VectorTransform& ctm,
                                      std::optional<SvgLayerShadow>* shadow, bool starts_background,
                                      const std::vector<SubPath>* box, const std::vector<SubPath>& hidden) {
  const auto drawn_box = [&](const VectorTransform& to_user) {
    std::vector<SubPath> out = box_geometry(items, to_user);
    for (SubPath& sp : moved_subpaths(hidden, to_user)) out.push_back(std::move(sp));
    return geometry_bounds(out);
  };
  // In a list of filters each takes the picture the one before left as its source, and each
  // filter element measures its region and units by the element's own box.
  const std::vector<FilterStep> steps = filter_steps(s);
  if (steps.size() > 1) {
    auto bounds = box ? geometry_bounds(*box) : drawn_box(compose_transforms(invert_transform(ctm), parent_ctm));
    if (!box) widen_by_pictures(items, invert_transform(ctm), bounds);
    std::vector<SubPath> element_box;
    if (bounds) {
      const auto [x0, y0, x1, y1] = *bounds;
      SubPath rect;
      rect.closed = true;
      for (VectorPoint q : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x1, y1}, VectorPoint{x0, y1}})
        rect.anchors.push_back({q, q, q});
      element_box.push_back(std::move(rect));
    }
    Style one = s;
    for (const FilterStep& step : steps) {
      one.filter = step.functions;
      // Functions have no region of their own: theirs reaches past the picture they are given.
      items = filtered(std::move(items), step.filter, one, parent_ctm, ctm, nullptr, starts_background,
                       step.filter ? &element_box : nullptr);
      if (error) return {};
    }
    return items;
  }
  // One filter alone: the element the value names, or its functions.
  pugi::xml_node filter = given;
  std::string function_list;
  if (steps.size() == 1) filter = steps[0].filter, function_list = steps[0].functions;
  if (steps.size() == 1 && !filter && function_list.empty()) return {};  // it names no filter
  // A filter takes each attribute it does not set, and its primitives when it has none, from
  // the filter its href names, and so on along the chain.
  std::vector<pugi::xml_node> linked;
  if (filter) linked = href_chain(filter, "filter", [](const pugi::xml_node& n) { return local_name(n) == "filter"; });
  const auto attr = [&](const char* name) {
    for (const pugi::xml_node& n : linked)
      if (const pugi::xml_attribute a = n.attribute(name)) return std::string_view(a.value());
    return std::string_view();
  };
  pugi::xml_node primitives = filter;
  for (const pugi::xml_node& n : linked)
    if (std::any_of(n.children().begin(), n.children().end(),
                    [](const pugi::xml_node& c) { return c.type() == pugi::node_element && local_name(c).starts_with("fe"); })) {
      primitives = n;
      break;
    }
  // An element with nothing to draw still has a filter region in user space to fill, or one
  // its unpainted shapes measure.
  if (error || (items.empty() && !(filter && (attr("filterUnits") == "userSpaceOnUse" || !hidden.empty()))))
    return items;
  // The filter works in the element's user space. While the element's map to the canvas only
  // scales and moves, the canvas pixels are that space's own and the chain runs on them. Where
  // the map turns or skews, the chain runs on a grid of user space scaled as the element is,
  // and its result is laid onto the canvas through the rest of the map. Pictures among the
  // items already sit in canvas pixels: those keep the canvas grid.
  const bool turned = (std::fabs(ctm[1]) > 1e-6f || std::fabs(ctm[2]) > 1e-6f) && !has_image(items);
  const float grid_sx = std::hypot(ctm[0], ctm[1]), grid_sy = std::hypot(ctm[2], ctm[3]);
  if (turned && !(grid_sx > 0 && grid_sy > 0 && std::isfinite(grid_sx) && std::isfinite(grid_sy))) return {};
  // From the space the box is measured in to the filter's pixels, from user space to them,
  // and from the items' space to them.
  // The box and the regions are measured in user space, the element's own transform inside.
  VectorTransform box_map = ctm, pixel_ctm = ctm, items_map = parent_ctm;
  const VectorTransform to_user = compose_transforms(invert_transform(ctm), parent_ctm);
  if (turned) box_map = pixel_ctm = VectorTransform{grid_sx, 0, 0, grid_sy, 0, 0};
  // A text's box is its glyph cells in user space, given beside its items.
  auto bounds = box ? geometry_bounds(*box) : drawn_box(to_user);
  // Pictures among the items sit in canvas pixels: their corners in the element's space. A box
  // given is the element's whole box already.
  // Functions without a filter element reach past the pictures they are given.
  if (!turned && !box) widen_by_pictures(items, invert_transform(ctm), bounds, !filter);
  const float bx = bounds ? (*bounds)[0] : 0, by = bounds ? (*bounds)[1] : 0;
  const float bw = bounds ? (*bounds)[2] - bx : 0, bh = bounds ? (*bounds)[3] - by : 0;
  // A list of filter functions has no region of its own: it reaches as far past the element's
  // box as its effects do. It works on sRGB values.
  std::vector<SvgFilterPrimitive> functions;
  if (!filter) {
    functions = css_filter_chain(function_list, grid_sx, grid_sy, s.color, s.filter_from_attribute);
    if (functions.empty()) {
      ++counts.filters_ignored;
      return items;
    }
  }
  const bool bbox_units = attr("filterUnits") != "userSpaceOnUse";
  float fx, fy, fw, fh;
  if (!filter) {
    // From the painted artwork, strokes included, as far as the effects carry it.
    float reach_x = 1, reach_y = 1;  // in the filter's pixels
    for (const SvgFilterPrimitive& p : functions)
      if (p.kind == SvgFilterKind::Blur || p.kind == SvgFilterKind::DropShadow)
        reach_x += 3 * std::fabs(p.sx) + std::fabs(p.dx), reach_y += 3 * std::fabs(p.sy) + std::fabs(p.dy);
    const float stroked = std::min(stroke_reach(items, to_user), 1e6f);
    const float rx = reach_x / std::max(std::hypot(box_map[0], box_map[1]), 1e-6f) + stroked;
    const float ry = reach_y / std::max(std::hypot(box_map[2], box_map[3]), 1e-6f) + stroked;
    fx = bx - rx, fy = by - ry, fw = bw + 2 * rx, fh = bh + 2 * ry;
  } else if (bbox_units) {
    const auto frac = [&](const char* name, float fallback) {
      const std::string_view v = attr(name);
      return v.empty() ? fallback : svg_parse_length(v, 1).value_or(fallback);
    };
    fx = bx + frac("x", -0.1f) * bw, fy = by + frac("y", -0.1f) * bh;
    fw = frac("width", 1.2f) * bw, fh = frac("height", 1.2f) * bh;
  } else {
    const auto len = [&](const char* name, float fallback, float of) {
      const std::string_view v = attr(name);
      return v.empty() ? fallback : svg_parse_length(v, of).value_or(fallback);
    };
    fx = len("x", -0.1f * viewport_w, viewport_w), fy = len("y", -0.1f * viewport_h, viewport_h);
    fw = len("width", 1.2f * viewport_w, viewport_w), fh = len("height", 1.2f * viewport_h, viewport_h);
  }
  if (!(fw > 0) || !(fh > 0)) return {};  // an empty filter region shows nothing
  const auto corners_box = [](const VectorTransform& m, float ax, float ay, float aw, float ah) {
    return widened_bounds(m, box_corners({ax, ay, ax + aw, ay + ah}));
  };
  const auto [x0, y0, x1, y1] = corners_box(box_map, fx, fy, fw, fh);
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  // The region's edges are cut to the canvas; on a grid of its own, to the part of the grid
  // the canvas shows, the grid then moved to start at the region's corner.
  std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor(x0), canvas_w), canvas_pixel(std::floor(y0), canvas_h), canvas_pixel(std::ceil(x1), canvas_w),
      canvas_pixel(std::ceil(y1), canvas_h)};
  if (turned) {
    const VectorTransform grid_to_canvas = compose_transforms(ctm, invert_transform(pixel_ctm));
    const auto seen = corners_box(invert_transform(grid_to_canvas), 0, 0, float(canvas_w), float(canvas_h));
    const auto cut = [](double v, double lo, double hi) { return std::int64_t(std::clamp(v, lo, hi)); };
    region = {cut(std::floor(std::max(x0, seen[0] - 1)), -4e6, 4e6), cut(std::floor(std::max(y0, seen[1] - 1)), -4e6, 4e6),
              cut(std::ceil(std::min(x1, seen[2] + 1)), -4e6, 4e6), cut(std::ceil(std::min(y1, seen[3] + 1)), -4e6, 4e6)};
    if (region[2] <= region[0] || region[3] <= region[1]) return {};
    box_map = pixel_ctm = VectorTransform{grid_sx, 0, 0, grid_sy, -float(region[0]), -float(region[1])};
    region = {0, 0, region[2] - region[0], region[3] - region[1]};
  }
  if (turned) items_map = compose_transforms(pixel_ctm, to_user);
  if (region[2] <= region[0] || region[3] <= region[1]) return {};
  // The primitives first, their lengths in canvas pixels, so their cost is known before any
  // pixel is drawn.
  SvgFilterPicture source;
  source.width = std::uint32_t(region[2] - region[0]), source.height = std::uint32_t(region[3] - region[1]);
  const std::size_t picture_size = std::size_t(source.width) * source.height * 4;
  // The filter and its primitives inherit within the tree they stand in, not from the element
  // they filter.
  const Style fs = filter ? style_in_place(filter) : s;
  const bool linear = filter && fs.filters_linear;
  const bool bbox_primitives = attr("primitiveUnits") == "objectBoundingBox";
  const float scale_x = std::hypot(ctm[0], ctm[1]) * (bbox_primitives ? bw : 1.0f);
  const float scale_y = std::hypot(ctm[2], ctm[3]) * (bbox_primitives ? bh : 1.0f);
  // A shift in user space (in the primitive units) as canvas pixels: turned, skewed and
  // mirrored with the element, not only scaled.
  const auto displacement = [&](float dx, float dy) {
    const float ux = dx * (bbox_primitives ? bw : 1.0f), uy = dy * (bbox_primitives ? bh : 1.0f);
    return std::array<float, 2>{pixel_ctm[0] * ux + pixel_ctm[2] * uy, pixel_ctm[1] * ux + pixel_ctm[3] * uy};
  };
  // One or two numbers; anything else (a unit, a third number) is invalid and leaves the default.
  const auto pair = [&](const pugi::xml_node& n, const char* name, float fallback) {
    std::string_view v = svg_trim(n.attribute(name).value());
    std::size_t pos = 0;
    const std::optional<float> a = svg_read_number(v, pos);
    const std::optional<float> b = svg_read_number(v, pos);
    if (!a || pos != v.size()) return std::array<float, 2>{fallback, fallback};
    return std::array<float, 2>{*a, b.value_or(*a)};
  };
  // A number attribute with anything after the number (a unit, a percent sign) is invalid
  // and leaves the default.
  const auto number = [&](const pugi::xml_node& n, const char* name, float fallback) {
    std::string_view v = svg_trim(n.attribute(name).value());
    std::size_t pos = 0;
    const auto read = svg_read_number(v, pos);
    return read && pos == v.size() ? *read : fallback;
  };
  // An integer attribute takes digits alone, with an optional sign: a fraction, an exponent
  // or a unit makes it invalid, and it leaves the default rather than a rounded value.
  const auto integer = [&](const pugi::xml_node& n, const char* name, float fallback) {
    std::string_view v = svg_trim(n.attribute(name).value());
    std::size_t digits = !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (digits == v.size() || v.find_first_not_of("0123456789", digits) != std::string_view::npos) return fallback;
    return number(n, name, fallback);
  };
  // kernelUnitLength in picture pixels: one or two positive numbers in the primitive units;
  // anything else leaves one pixel.
  const auto kernel_unit = [&](const pugi::xml_node& n) {
    const auto u = pair(n, "kernelUnitLength", 0);
    if (!(u[0] > 0) || !(u[1] > 0) || !std::isfinite(u[0]) || !std::isfinite(u[1])) return std::array<float, 2>{1, 1};
    return std::array<float, 2>{std::clamp(u[0] * scale_x, 0.01f, 4096.0f), std::clamp(u[1] * scale_y, 0.01f, 4096.0f)};
  };
  // A primitive works in its own colour space, by default its filter's.
  const auto works_linear = [&](const Style& ps) { return filter && ps.filters_linear; };
  const auto colour = [&](const Style& ps) {
    std::array<float, 4> c{ps.flood_color[0] / 255.0f, ps.flood_color[1] / 255.0f, ps.flood_color[2] / 255.0f,
                           ps.flood_color[3] / 255.0f * ps.flood_opacity};
    if (works_linear(ps))
      for (int k = 0; k < 3; ++k) c[std::size_t(k)] = c[std::size_t(k)] <= 0.04045f ? c[std::size_t(k)] / 12.92f
                                                                                     : std::pow((c[std::size_t(k)] + 0.055f) / 1.055f, 2.4f);
    return c;
  };
  // A primitive's subregion in user space: its x, y, width and height in the primitive units,
  // and where it leaves one out, that of the union of its inputs' subregions (the filter
  // region's for a standard input, no input or a tile).
  const std::array<float, 4> region_box{fx, fy, fw, fh};
  const auto primitive_box = [&](const pugi::xml_node& n, const std::array<float, 4>& fallback) -> std::array<float, 4> {
    const auto value = [&](const char* attr, float otherwise, float origin, float extent, float of) {
      const std::string_view v = n.attribute(attr).value();
      // A value that does not parse is as if the attribute were not there.
      const std::optional<float> read = v.empty() ? std::nullopt : svg_parse_length(v, bbox_primitives ? 1.0f : of);
      if (!read || !std::isfinite(*read)) return otherwise;
      return bbox_primitives ? origin + *read * extent : *read;
    };
    return {value("x", fallback[0], bx, bw, viewport_w), value("y", fallback[1], by, bh, viewport_h),
            value("width", fallback[2], 0, bw, viewport_w), value("height", fallback[3], 0, bh, viewport_h)};
  };
  // The subregions drawn so far, by result name and the previous primitive's.
  std::map<std::string, std::array<float, 4>, std::less<>> result_boxes;
  std::optional<std::array<float, 4>> previous_box;
  const auto inputs_box = [&](const SvgFilterPrimitive& p) {
    using K = SvgFilterKind;
    if (p.kind == K::Flood || p.kind == K::Image || p.kind == K::Turbulence || p.kind == K::Tile || p.kind == K::Nothing)
      return region_box;
    std::vector<std::string_view> names;
    if (p.kind == K::Merge) names.assign(p.inputs.begin(), p.inputs.end());
    else names.push_back(p.in);
    if (p.kind == K::Composite || p.kind == K::Blend || p.kind == K::DisplacementMap) names.push_back(p.in2);
    std::array<float, 4> joined{INFINITY, INFINITY, -INFINITY, -INFINITY};  // left, top, right, bottom
    for (std::string_view name : names) {
      std::array<float, 4> b = region_box;
      const bool standard = name == "SourceGraphic" || name == "SourceAlpha" || name == "BackgroundImage" ||
                            name == "BackgroundAlpha" || name == "FillPaint" || name == "StrokePaint";
      if (standard) return region_box;
      // A name no earlier primitive gave reads as none: the previous result.
      if (auto it = result_boxes.find(name); it != result_boxes.end()) b = it->second;
      else if (previous_box) b = *previous_box;
      else return region_box;  // the first primitive reads the source
      joined = {std::min(joined[0], b[0]), std::min(joined[1], b[1]), std::max(joined[2], b[0] + b[2]),
                std::max(joined[3], b[1] + b[3])};
    }
    if (names.empty()) return region_box;
    return std::array<float, 4>{joined[0], joined[1], joined[2] - joined[0], joined[3] - joined[1]};
  };
  std::vector<SvgFilterPrimitive> chain;
  for (pugi::xml_node n : primitives.children()) {
    if (n.type() != pugi::node_element) continue;
    if (!spend_element()) return {};
    const std::string_view name = local_name(n);
    const Style ps = computed(n, fs);
    SvgFilterPrimitive p;
    p.linear = works_linear(ps);
    p.in = n.attribute("in").value();
    p.in2 = n.attribute("in2").value();
    p.result = n.attribute("result").value();
    if (name == "feGaussianBlur") {
      const auto d = pair(n, "stdDeviation", 0);
      p.kind = SvgFilterKind::Blur, p.sx = d[0] * scale_x, p.sy = d[1] * scale_y;
      // A negative deviation turns the primitive off: its input passes unchanged.
      if (d[0] < 0 || d[1] < 0) p.kind = SvgFilterKind::Offset, p.sx = 0, p.sy = 0;
    } else if (name == "feOffset") {
      const auto shift = displacement(number(n, "dx", 0), number(n, "dy", 0));
      p.kind = SvgFilterKind::Offset, p.sx = shift[0], p.sy = shift[1];
    } else if (name == "feFlood") {
      p.kind = SvgFilterKind::Flood, p.color = colour(ps);
    } else if (name == "feComposite") {
      p.kind = SvgFilterKind::Composite, p.op = n.attribute("operator").value();
      p.k = {number(n, "k1", 0), number(n, "k2", 0), number(n, "k3", 0), number(n, "k4", 0)};
    } else if (name == "feMerge") {
      p.kind = SvgFilterKind::Merge;
      for (pugi::xml_node m : n.children())
        if (local_name(m) == "feMergeNode") p.inputs.push_back(m.attribute("in").value());
    } else if (name == "feBlend") {
      p.kind = SvgFilterKind::Blend, p.op = n.attribute("mode").value();
    } else if (name == "feColorMatrix") {
      p.kind = SvgFilterKind::ColorMatrix;
      const std::string_view type = n.attribute("type").value();
      // The values are a list of plain numbers, one for saturate and hueRotate, twenty for a
      // matrix; a list of any other length, or with anything else in it, leaves the colours as
      // they are.
      const std::string_view values = svg_trim(n.attribute("values").value());
      std::vector<float> v;
      std::size_t pos = 0;
      while (auto f = svg_read_number(values, pos)) {
        if (v.size() > 20) break;
        v.push_back(*f);
      }
      while (pos < values.size() && (std::isspace(static_cast<unsigned char>(values[pos])) || values[pos] == ',')) ++pos;
      const bool given = n.attribute("values");
      const bool one = !given || (pos == values.size() && v.size() == 1);
      if ((type == "saturate" || type == "hueRotate") && !one) {
        // the identity matrix stands
      } else if (type == "saturate") {
        const float k = v.empty() ? 1.0f : v[0];
        p.matrix = {0.213f + 0.787f * k, 0.715f - 0.715f * k, 0.072f - 0.072f * k, 0, 0,
                    0.213f - 0.213f * k, 0.715f + 0.285f * k, 0.072f - 0.072f * k, 0, 0,
                    0.213f - 0.213f * k, 0.715f - 0.715f * k, 0.072f + 0.928f * k, 0, 0,
                    0, 0, 0, 1, 0};
      } else if (type == "hueRotate") {
        const float a = (v.empty() ? 0.0f : v[0]) * std::numbers::pi_v<float> / 180.0f;
        const float c = std::cos(a), sn = std::sin(a);
        p.matrix = {0.213f + c * 0.787f - sn * 0.213f, 0.715f - c * 0.715f - sn * 0.715f, 0.072f - c * 0.072f + sn * 0.928f, 0, 0,
                    0.213f - c * 0.213f + sn * 0.143f, 0.715f + c * 0.285f + sn * 0.140f, 0.072f - c * 0.072f - sn * 0.283f, 0, 0,
                    0.213f - c * 0.213f - sn * 0.787f, 0.715f - c * 0.715f + sn * 0.715f, 0.072f + c * 0.928f + sn * 0.072f, 0, 0,
                    0, 0, 0, 1, 0};
      } else if (type == "luminanceToAlpha") {
        p.matrix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
      } else if (v.size() == 20 && pos == values.size()) {
        std::copy(v.begin(), v.end(), p.matrix.begin());
      }
    } else if (name == "feComponentTransfer") {
      p.kind = SvgFilterKind::ComponentTransfer;
      for (pugi::xml_node f : n.children()) {
        const std::string_view fn = local_name(f);
        const int channel = fn == "feFuncR" ? 0 : fn == "feFuncG" ? 1 : fn == "feFuncB" ? 2 : fn == "feFuncA" ? 3 : -1;
        if (channel < 0) continue;
        // A later function for the same channel replaces an earlier one.
        SvgTransferFunction& t = p.transfer[std::size_t(channel)];
        t = SvgTransferFunction{};
        const std::string_view type = f.attribute("type").value();
        using T = SvgTransferFunction::Type;
        t.type = type == "table" ? T::Table : type == "discrete" ? T::Discrete : type == "linear" ? T::Linear
                 : type == "gamma" ? T::Gamma : T::Identity;
        const std::string_view values = svg_trim(f.attribute("tableValues").value());
        std::size_t pos = 0;
        while (auto v = svg_read_number(values, pos)) {
          if (t.table.size() >= 4096) break;
          t.table.push_back(*v);
        }
        // A list holding anything but numbers (a separator may end it) is invalid: an empty
        // one, which changes nothing.
        while (pos < values.size() && (values[pos] == ',' || std::isspace(static_cast<unsigned char>(values[pos])))) ++pos;
        if (pos != values.size() && t.table.size() < 4096) t.table.clear();
        t.slope = number(f, "slope", 1), t.intercept = number(f, "intercept", 0);
        t.amplitude = number(f, "amplitude", 1), t.exponent = number(f, "exponent", 1), t.offset = number(f, "offset", 0);
      }
    } else if (name == "feMorphology") {
      const auto r = pair(n, "radius", 0);
      p.kind = SvgFilterKind::Morphology, p.op = n.attribute("operator").value();
      // Bounded only so an infinite radius stays a number; the pass clamps it to the picture.
      p.sx = std::min(r[0] * scale_x, 1e7f), p.sy = std::min(r[1] * scale_y, 1e7f);
      // A negative radius, or none above zero, turns the primitive off: its input passes
      // unchanged. A zero one beside a positive one leaves only that axis unchanged.
      if (!(r[0] >= 0) || !(r[1] >= 0) || !(r[0] > 0 || r[1] > 0)) p.kind = SvgFilterKind::Offset, p.sx = 0, p.sy = 0;
    } else if (name == "feDropShadow") {
      const auto d = pair(n, "stdDeviation", 2);
      p.kind = SvgFilterKind::DropShadow, p.sx = d[0] * scale_x, p.sy = d[1] * scale_y;
      const auto shift = displacement(number(n, "dx", 2), number(n, "dy", 2));
      p.dx = shift[0], p.dy = shift[1];
      p.color = colour(ps);
      // As for a blur, a negative deviation turns the whole primitive off: no shadow, its
      // input passes unchanged.
      if (d[0] < 0 || d[1] < 0) p.kind = SvgFilterKind::Offset, p.sx = p.sy = p.dx = p.dy = 0;
    } else if (name == "feDisplacementMap") {
      p.kind = SvgFilterKind::DisplacementMap;
      // The scale is a length in the primitive units: across it takes the horizontal measure
      // (the box's width in box units), down the vertical one.
      const float scale = number(n, "scale", 0);
      p.sx = scale * scale_x, p.sy = scale * scale_y;
      // A channel is one of the four keywords, written exactly; anything else reads alpha.
      const auto selector = [&](const char* attribute) {
        const std::string_view c = n.attribute(attribute).value();
        return c == "R" || c == "G" || c == "B" ? c[0] : 'A';
      };
      p.op = {selector("xChannelSelector"), selector("yChannelSelector")};
    } else if (name == "feConvolveMatrix") {
      const auto order = pair(n, "order", 3);
      p.order_x = int(std::clamp(order[0], 0.0f, 1000.0f)), p.order_y = int(std::clamp(order[1], 0.0f, 1000.0f));
      std::size_t q = 0;
      const std::string_view values = n.attribute("kernelMatrix").value();
      while (auto v = svg_read_number(values, q)) {
        if (p.kernel.size() > 4096) break;
        p.kernel.push_back(*v);
      }
      const bool valid = p.order_x >= 1 && p.order_y >= 1 && p.order_x <= 64 && p.order_y <= 64 && order[0] == float(p.order_x) &&
                         order[1] == float(p.order_y) && p.kernel.size() == std::size_t(p.order_x * p.order_y);
      if (valid) {
        p.kind = SvgFilterKind::ConvolveMatrix;
        // A kernel that sums to zero has a divisor of 1; its values come as decimals, whose sum
        // in floating point is zero only to within their rounding (0.1 eight times less 0.8).
        double sum = 0, magnitude = 0;
        for (float v : p.kernel) sum += v, magnitude += std::abs(v);
        const bool zero_sum = std::abs(sum) <= 1e-6 * magnitude;
        p.k[0] = n.attribute("divisor") ? number(n, "divisor", float(sum)) : (zero_sum ? 1.0f : float(sum));
        p.k[1] = number(n, "bias", 0);
        p.target_x = int(std::clamp(integer(n, "targetX", float(p.order_x / 2)), -1.0f, 1000.0f));
        p.target_y = int(std::clamp(integer(n, "targetY", float(p.order_y / 2)), -1.0f, 1000.0f));
        if (p.target_x < 0 || p.target_x >= p.order_x || p.target_y < 0 || p.target_y >= p.order_y || p.k[0] == 0)
          p.kind = SvgFilterKind::Nothing;
        const std::string_view edge = n.attribute("edgeMode").value();
        p.op = edge.empty() ? "duplicate" : std::string(edge);
        p.preserve_alpha = std::string_view(n.attribute("preserveAlpha").value()) == "true";
        p.kernel_unit = kernel_unit(n);
      }
    } else if (name == "feTile") {
      p.kind = SvgFilterKind::Tile;
    } else if (name == "feImage") {
      p.kind = SvgFilterKind::Image;
      // A picture file fills the primitive's subregion (by default the filter region) by its
      // preserveAspectRatio; an element is drawn as a use of it would be, in the filtered
      // element's user space moved to the subregion's corner.
      std::string_view href = svg_href(n);
      std::vector<SvgItem> drawn;
      VectorTransform element_ctm = pixel_ctm;
      // An element of another local SVG file ("other.svg#id") is drawn alone, as one of this
      // file is; a file named without an element, or one that holds no such element, is a
      // picture.
      pugi::xml_node target;
      const ExternalDocument* external = nullptr;
      if (href.starts_with("#")) target = lookup(std::string(href.substr(1)));
      else if (href.find('#') != std::string_view::npos) std::tie(target, external) = external_element(svg_based_href(n, href));
      if (href.starts_with("#") || target) {
        // The region is worked out in the parent's space; the corner is taken into the
        // element's own.
        const auto box = primitive_box(n, region_box);
        const VectorPoint corner = apply_transform(compose_transforms(invert_transform(pixel_ctm), box_map), {box[0], box[1]});
        element_ctm = compose_transforms(pixel_ctm, VectorTransform{1, 0, 0, 1, corner[0], corner[1]});
        const ExternalScope scope{*this, external};
        if (target && std::find(filtering.begin(), filtering.end(), target.internal_object()) != filtering.end()) {
          note_reference(counts.cyclic_references, fmt::format("filter image #{}", target.attribute("id").value()));
        } else if (target && enter_reference(target, "filter image")) {
          // Drawn whole, with its own opacity, clip, mask and filter: it is not the element
          // being filtered.
          drawn = element(target, Style{}, element_ctm, 2);
          leave_reference();
        }
      } else if (!href.empty()) {
        drawn = this->image(n, kIdentityTransform, pixel_ctm, ps.crisp_images, primitive_box(n, region_box));
      }
      if (error) return {};
      p.image = SvgFilterPicture{source.width, source.height, std::vector<float>(picture_size, 0.0f)};
      for (SvgItem& item : drawn) {
        SvgFilterPicture layer;
        if (auto* raster = std::get_if<SvgImage>(&item.payload)) {
          image_bytes -= std::min<std::uint64_t>(image_bytes, raster->pixels.size());
          layer = SvgFilterPicture{source.width, source.height, std::vector<float>(picture_size, 0.0f)};
          for (std::uint32_t y = 0; y < raster->height; ++y)
            for (std::uint32_t x = 0; x < raster->width; ++x) {
              const std::int64_t px = raster->x + x - region[0], py = raster->y + y - region[1];
              if (px < 0 || py < 0 || px >= std::int64_t(source.width) || py >= std::int64_t(source.height)) continue;
              const std::uint8_t* c = &raster->pixels[(std::size_t(y) * raster->width + x) * 4];
              float* d = &layer.rgba[(std::size_t(py) * source.width + std::size_t(px)) * 4];
              const float a = c[3] / 255.0f * std::clamp(raster->opacity, 0.0f, 1.0f);
              for (int k = 0; k < 3; ++k) {
                const float v = c[k] / 255.0f;
                d[k] = (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f)) * a;
              }
              d[3] = a;
            }
        } else {
          std::vector<SvgItem> one;
          one.push_back(std::move(item));
          if (!rasterize(one, element_ctm, region, &layer)) continue;
        }
        for (std::size_t q = 0; q < layer.rgba.size(); q += 4)
          for (int k = 0; k < 4; ++k) p.image.rgba[q + k] = layer.rgba[q + k] + p.image.rgba[q + k] * (1 - layer.rgba[q + 3]);
      }
      if (!*p.linear) svg_filter_to_srgb(p.image);
    } else if (name == "feDiffuseLighting" || name == "feSpecularLighting") {
      const bool specular = name == "feSpecularLighting";
      p.kind = specular ? SvgFilterKind::SpecularLighting : SvgFilterKind::DiffuseLighting;
      p.k = {number(n, "surfaceScale", 1), number(n, specular ? "specularConstant" : "diffuseConstant", 1),
             number(n, "specularExponent", 1), 0};
      // A specular exponent under 1 is in error: this primitive gives transparent black (set
      // below, once the light is read) and the rest of the chain still draws. One over 128
      // draws as 128, the shiniest, as browsers draw it.
      const bool exponent_in_error = specular && !(p.k[2] >= 1);
      if (specular) p.k[2] = std::min(p.k[2], 128.0f);
      std::array<float, 4> light{ps.lighting_color[0] / 255.0f, ps.lighting_color[1] / 255.0f, ps.lighting_color[2] / 255.0f, 1};
      if (*p.linear)
        for (int k = 0; k < 3; ++k)
          light[std::size_t(k)] = light[std::size_t(k)] <= 0.04045f ? light[std::size_t(k)] / 12.92f
                                                                     : std::pow((light[std::size_t(k)] + 0.055f) / 1.055f, 2.4f);
      p.color = light;
      p.kernel_unit = kernel_unit(n);
      p.kind = SvgFilterKind::Nothing;  // until a light source is found
      // A light's height is a length along neither axis: in bounding box units it is a
      // fraction of the box's normalised diagonal, sqrt((w^2 + h^2) / 2), not of its mean side.
      const float zscale = (std::hypot(ctm[0], ctm[1]) + std::hypot(ctm[2], ctm[3])) / 2 *
                           (bbox_primitives ? std::sqrt((bw * bw + bh * bh) / 2) : 1.0f);
      // A light's position in bounding box units is a fraction of the box (which is measured
      // in the parent's space).
      const auto to_picture = [&](float x, float y) {
        const VectorPoint q = bbox_primitives ? apply_transform(box_map, VectorPoint{bx + x * bw, by + y * bh})
                                              : apply_transform(pixel_ctm, VectorPoint{x, y});
        return std::array<float, 2>{q[0] - float(region[0]), q[1] - float(region[1])};
      };
      for (pugi::xml_node l : n.children()) {
        const std::string_view ln = local_name(l);
        if (ln == "feDistantLight") {
          const float az = number(l, "azimuth", 0) * std::numbers::pi_v<float> / 180.0f;
          const float el = number(l, "elevation", 0) * std::numbers::pi_v<float> / 180.0f;
          p.light = 0, p.light_at = {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
        } else if (ln == "fePointLight" || ln == "feSpotLight") {
          const auto at = to_picture(number(l, "x", 0), number(l, "y", 0));
          p.light = ln == "fePointLight" ? 1 : 2;
          p.light_at = {at[0], at[1], number(l, "z", 0) * zscale};
          const auto to = to_picture(number(l, "pointsAtX", 0), number(l, "pointsAtY", 0));
          p.light_to = {to[0], to[1], number(l, "pointsAtZ", 0) * zscale};
          // The spot's focus is held to the exponents a light can have.
          p.spot_exponent = std::clamp(number(l, "specularExponent", 1), 1.0f, 128.0f);
          p.has_cone = bool(l.attribute("limitingConeAngle"));
          p.cone = std::fabs(number(l, "limitingConeAngle", 90));
        } else {
          continue;
        }
        p.kind = specular ? SvgFilterKind::SpecularLighting : SvgFilterKind::DiffuseLighting;
        break;
      }
      if (exponent_in_error) p.kind = SvgFilterKind::Nothing;
    } else if (name == "feTurbulence") {
      const auto f = pair(n, "baseFrequency", 0);
      p.kind = SvgFilterKind::Turbulence, p.sx = f[0], p.sy = f[1];
      p.k = {integer(n, "numOctaves", 1), number(n, "seed", 0), 0, 0};
      p.op = std::string_view(n.attribute("type").value()) == "fractalNoise" ? "fractalNoise" : "turbulence";
      // Picture pixels to the element's user space, where the noise is defined.
      const VectorTransform back =
          compose_transforms(invert_transform(pixel_ctm), VectorTransform{1, 0, 0, 1, float(region[0]), float(region[1])});
      p.to_user = {back[0], back[1], back[2], back[3], back[4], back[5]};
      if (std::string_view(n.attribute("stitchTiles").value()) == "stitch") p.stitch_tile = primitive_box(n, region_box);
      // A negative frequency is in error: this primitive alone gives transparent black.
      if (!(f[0] >= 0) || !(f[1] >= 0)) p.kind = SvgFilterKind::Nothing;
    } else {
      // What is no primitive here (a description, a title, an element of another kind or of
      // a later version) is passed over: it neither draws nor becomes the next one's input.
      if (name.starts_with("fe")) {
        auto& names = counts.left_out_primitive_names;
        if (std::find(names.begin(), names.end(), name) == names.end() && names.size() < 16) names.emplace_back(name);
        ++counts.filter_primitive_left_out;
      }
      continue;
    }
    // The primitive's subregion, where it names one; the filter region fills in the rest.
    const std::array<float, 4> defaults = inputs_box(p);
    std::array<float, 4> own = defaults;
    if (n.attribute("x") || n.attribute("y") || n.attribute("width") || n.attribute("height")) {
      own = primitive_box(n, defaults);
      const auto [px, py, pw, ph] = own;
      float ax = INFINITY, ay = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
      for (VectorPoint q : {VectorPoint{px, py}, VectorPoint{px + pw, py}, VectorPoint{px, py + ph}, VectorPoint{px + pw, py + ph}}) {
        const VectorPoint c = apply_transform(box_map, q);
        ax = std::min(ax, c[0]), ay = std::min(ay, c[1]), bx1 = std::max(bx1, c[0]), by1 = std::max(by1, c[1]);
      }
      if (std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx1) && std::isfinite(by1) && pw >= 0 && ph >= 0)
        p.subregion = std::array<int, 4>{int(std::clamp<double>(std::round(ax - region[0]), -1, source.width + 1.0)),
                                         int(std::clamp<double>(std::round(ay - region[1]), -1, source.height + 1.0)),
                                         int(std::clamp<double>(std::round(bx1 - region[0]), -1, source.width + 1.0)),
                                         int(std::clamp<double>(std::round(by1 - region[1]), -1, source.height + 1.0))};
      // A negative width or height leaves the primitive nothing to draw into, as a zero one does.
      else if (pw < 0 || ph < 0)
        p.subregion = std::array<int, 4>{0, 0, 0, 0};
    }
    previous_box = own;
    if (!p.result.empty()) result_boxes[p.result] = own;
    chain.push_back(std::move(p));
  }
  if (!filter) chain = std::move(functions);
  if (chain.empty()) return {};  // a filter without primitives shows nothing
  // The chain's work: a pass over the region per primitive, morphology a few, whatever its
  // radius; a kernel unit between pixels reads four of them for each cell or sample.
  std::uint64_t work = 0;
  const std::uint64_t pixels = std::uint64_t(source.width) * source.height;
  for (const SvgFilterPrimitive& p : chain) {
    const std::uint64_t reads = p.kernel_unit[0] == 1 && p.kernel_unit[1] == 1 ? 1 : 4;
    const bool lit = p.kind == SvgFilterKind::DiffuseLighting || p.kind == SvgFilterKind::SpecularLighting;
    work += pixels * (p.kind == SvgFilterKind::Morphology       ? std::uint64_t(12)
                      : p.kind == SvgFilterKind::ConvolveMatrix ? std::uint64_t(p.order_x * p.order_y) * reads + 1
                      : lit                                     ? 4 * reads
                                                                : 4);
  }
  // The pictures the chain holds at once: the source, its alpha, the last result, the named
  // results and a working copy.
  std::uint64_t pictures = 4;
  for (const SvgFilterPrimitive& p : chain) pictures += !p.result.empty() + (p.kind == SvgFilterKind::Image);
  if (work + pixels > pixel_work_left || pictures * pixels * 16 > kSvgFilterMemoryMax) {
    ++counts.pixel_work_exceeded;
    return items;
  }
  pixel_work_left -= work;
  auto image = rasterize(items, items_map, region, &source);
  if (!image) {
    ++counts.filters_ignored;
    return items;
  }
  if (!linear) svg_filter_to_srgb(source);
  if (shadow)
    if (auto plain = std::all_of(chain.begin(), chain.end(),
                                 [&](const SvgFilterPrimitive& p) { return p.linear.value_or(linear) == linear; })
                         ? plain_drop_shadow(chain)
                         : std::nullopt) {
      // The layer effect moves its shadow by whole pixels and blurs it the same way across,
      // without a region to cut it: it holds the filter exactly only when the filter does no
      // more, and the element stays vector artwork with the effect on its layer.
      const float sigma = plain->deviation_x;
      const auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
      bool exact = whole(plain->dx) && whole(plain->dy) && std::fabs(plain->deviation_y - sigma) < 1e-4f &&
                   (sigma == 0 || sigma >= 0.5f) && std::fabs(ctm[1]) < 1e-6f && std::fabs(ctm[2]) < 1e-6f &&
                   ctm[0] > 0 && ctm[3] > 0 && s.opacity == 1 && s.blend == BlendMode::Normal &&
                   s.clip_path.empty() && s.mask.empty() && s.clip_basic_shape.empty();
      // The whole shadow lies inside the filter region, or the region reaches the canvas's edge.
      std::int64_t ax0 = INT64_MAX, ay0 = INT64_MAX, ax1 = INT64_MIN, ay1 = INT64_MIN;
      for (std::uint32_t y = 0; y < source.height && exact; ++y)
        for (std::uint32_t x = 0; x < source.width; ++x)
          if (source.rgba[(std::size_t(y) * source.width + x) * 4 + 3] > 0)
            ax0 = std::min<std::int64_t>(ax0, x), ay0 = std::min<std::int64_t>(ay0, y),
            ax1 = std::max<std::int64_t>(ax1, x + 1), ay1 = std::max<std::int64_t>(ay1, y + 1);
      const double reach = 3.0 * sigma + 1;
      exact = exact && ax0 <= ax1 &&
              (region[0] == 0 || ax0 + plain->dx - reach >= 0) && (region[1] == 0 || ay0 + plain->dy - reach >= 0) &&
              (region[2] == std::int64_t(canvas_w) || ax1 + plain->dx + reach <= source.width) &&
              (region[3] == std::int64_t(canvas_h) || ay1 + plain->dy + reach <= source.height);
      if (exact) {
        std::vector<SvgFilterPrimitive> alone(4);
        alone[0].kind = SvgFilterKind::Blur, alone[0].in = "SourceAlpha", alone[0].sx = alone[0].sy = sigma;
        alone[1].kind = SvgFilterKind::Offset, alone[1].sx = std::round(plain->dx), alone[1].sy = std::round(plain->dy);
        alone[1].result = "moved";
        alone[2].kind = SvgFilterKind::Flood, alone[2].color = plain->color;
        alone[2].color[3] = 1;  // the shadow's opacity is the layer's
        alone[3].kind = SvgFilterKind::Composite, alone[3].op = "in", alone[3].in2 = "moved";
        image->pixels = svg_picture_bytes(run_svg_filter(alone, source, nullptr, linear), linear);
        image_bytes += image->pixels.size();
        SvgLayerShadow out;
        for (int k = 0; k < 3; ++k) {
          const float v = std::clamp(plain->color[std::size_t(k)], 0.0f, 1.0f);
          const float e = linear ? (v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f) : v;
          out.rgb[std::size_t(k)] = std::uint8_t(std::lround(std::clamp(e, 0.0f, 1.0f) * 255.0f));
        }
        out.opacity = std::clamp(plain->color[3], 0.0f, 1.0f);
        out.dx = std::int32_t(std::lround(plain->dx)), out.dy = std::int32_t(std::lround(plain->dy));
        out.deviation = sigma;
        out.pixels = std::move(*image);
        *shadow = std::move(out);
        ++counts.filters_as_effects;
        return items;
      }
    }
  // The background the chain reads: what the groups around drew before the element, from the
  // nearest one that starts a new background; nothing when the element starts one itself.
  // Without such a group the background inputs are transparent black.
  std::optional<SvgFilterPicture> background;
  const auto is_background = [](const std::string& n) { return n == "BackgroundImage" || n == "BackgroundAlpha"; };
  const bool reads_background = std::any_of(chain.begin(), chain.end(), [&](const SvgFilterPrimitive& p) {
    return is_background(p.in) || is_background(p.in2) || std::any_of(p.inputs.begin(), p.inputs.end(), is_background);
  });
  std::size_t first = background_frames.size();
  if (reads_background && !starts_background)
    for (std::size_t i = background_frames.size(); i-- > 0;)
      if (background_frames[i].starts) {
        first = i;
        break;
      }
  if (reads_background && (starts_background || first < background_frames.size())) {
    background = SvgFilterPicture{source.width, source.height, std::vector<float>(picture_size, 0.0f)};
    for (std::size_t i = starts_background ? background_frames.size() : first; i < background_frames.size(); ++i) {
      const BackgroundFrame& frame = background_frames[i];
      if (frame.drawn->empty()) continue;
      const VectorTransform map =
          turned ? compose_transforms(compose_transforms(pixel_ctm, invert_transform(ctm)), frame.ctm) : frame.ctm;
      SvgFilterPicture layer;
      if (!rasterize(*frame.drawn, map, region, &layer) || layer.rgba.size() != picture_size) continue;
      if (frame.region) {
        const auto [ax, ay, bx1, by1] = corners_box(map, (*frame.region)[0], (*frame.region)[1], (*frame.region)[2],
                                                    (*frame.region)[3]);
        for (std::uint32_t y = 0; y < layer.height; ++y)
          for (std::uint32_t x = 0; x < layer.width; ++x) {
            const float cx = float(region[0] + x) + 0.5f, cy = float(region[1] + y) + 0.5f;
            if (!(cx >= ax && cx < bx1 && cy >= ay && cy < by1))
              std::fill_n(&layer.rgba[(std::size_t(y) * layer.width + x) * 4], 4, 0.0f);
          }
      }
      for (std::size_t q = 0; q < picture_size; q += 4)
        for (int k = 0; k < 4; ++k)
          background->rgba[q + k] = layer.rgba[q + k] + background->rgba[q + k] * (1 - layer.rgba[q + 3]);
    }
    if (!linear) svg_filter_to_srgb(*background);
  }
  SvgFilterPicture result = run_svg_filter(chain, source, background ? &*background : nullptr, linear);
  if (turned) {
    auto laid = onto_canvas(result, compose_transforms(ctm, invert_transform(pixel_ctm)), canvas_w, canvas_h);
    if (!laid) return {};
    result = std::move(laid->second);
    *image = std::move(laid->first);
  }
  image->pixels = svg_picture_bytes(result, linear);
  bool any = false;
  for (std::size_t i = 3; i < image->pixels.size() && !any; i += 4) any = image->pixels[i] != 0;
  if (!any) return {};  // the filter shows nothing: no empty layer for it
  image_bytes += image->pixels.size();
  if (bounds)
    image->box = std::array<VectorPoint, 4>{apply_transform(ctm, VectorPoint{bx, by}), apply_transform(ctm, VectorPoint{bx + bw, by}),
                                            apply_transform(ctm, VectorPoint{bx, by + bh}),
                                            apply_transform(ctm, VectorPoint{bx + bw, by + bh})};
  ++counts.filters_flattened;
  std::vector<SvgItem> out;
  out.push_back(SvgItem{SvgItemKind::Image, std::move(*image)});
  return out;
}

}  // namespace quoril::svg_read
