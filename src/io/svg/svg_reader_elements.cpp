// Elements converted into scene items: groups, use, switch, nested viewports, and the
// conditions and transforms that decide what each draws.
#include "io/svg/svg_reader_inside.h"

#include <cctype>
#include <cmath>
#include <variant>

namespace quoril::svg_read {

// The point a transform-origin names: lengths, percentages of the viewport or keywords, in
// the forms CSS allows (one value, a horizontal then a vertical one, or two keywords in either
// order, each with an optional depth that a flat drawing ignores). Any other text is an
// invalid value, which leaves the initial origin, the box's corner.
std::array<float, 2> transform_origin_point(std::string_view text, float vw, float vh) {
  std::vector<std::string_view> words;
  for (std::size_t p = 0; p < text.size() && words.size() < 4;) {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    std::size_t e = p;
    while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e]))) ++e;
    if (e > p) words.push_back(text.substr(p, e - p));
    p = e;
  }
  if (words.size() == 3) {
    // The depth is a plain length, never a percentage or a keyword.
    const std::string_view z = words.back();
    if (z.ends_with('%') || !svg_parse_length(z)) return {0, 0};
    words.pop_back();
  }
  if (words.empty() || words.size() > 2) return {0, 0};
  enum class Kind { Horizontal, Vertical, Centre, Length, Invalid };
  struct Value {
    Kind kind;
    float at;  // for a keyword, the fraction of the box
    std::string_view text;
  };
  // CSS matches keywords in any case.
  const auto value = [](std::string_view w) -> Value {
    const std::string key = svg_ascii_lower(w);
    if (key == "left") return {Kind::Horizontal, 0, w};
    if (key == "right") return {Kind::Horizontal, 1, w};
    if (key == "top") return {Kind::Vertical, 0, w};
    if (key == "bottom") return {Kind::Vertical, 1, w};
    if (key == "center") return {Kind::Centre, 0.5f, w};
    return {svg_parse_length(w, 100.0f) ? Kind::Length : Kind::Invalid, 0, w};
  };
  const auto resolve = [](const Value& v, float size) {
    return v.kind == Kind::Length ? svg_parse_length(v.text, size).value_or(0.0f) : v.at * size;
  };
  Value a = value(words[0]);
  if (a.kind == Kind::Invalid) return {0, 0};
  if (words.size() == 1) {
    if (a.kind == Kind::Vertical) return {vw / 2, resolve(a, vh)};
    return {resolve(a, vw), vh / 2};
  }
  Value b = value(words[1]);
  if (b.kind == Kind::Invalid) return {0, 0};
  // Two keywords may come in either order; with a length among them, horizontal comes first.
  if (a.kind != Kind::Length && b.kind != Kind::Length && (a.kind == Kind::Vertical || b.kind == Kind::Horizontal))
    std::swap(a, b);
  if (a.kind == Kind::Vertical || b.kind == Kind::Horizontal) return {0, 0};
  return {resolve(a, vw), resolve(b, vh)};
}

// A nested svg's width or height as given; none where it is left to its default (auto, a value
// that does not parse, or a negative one, which is invalid and so falls back to it). Zero is
// kept: it draws nothing.
namespace {
std::optional<float> viewport_size(std::string_view text, float percent_of) {
  const auto v = svg_parse_length(text, percent_of);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

// What a clipping viewport shows of content that holds pictures: each picture loses what lies
// outside `box` (in the space `to_canvas` maps onto the canvas), each run of shapes between
// them goes into a group with the box as its clip, in paint order. A folder keeps its own
// layers, which the box cannot reach.
void clip_pictures_to_viewport(Reader& reader, std::vector<SvgItem>& children, const SvgObject& box,
                               const VectorTransform& to_canvas) {
  std::vector<SvgItem> parts, run;
  const auto end_run = [&] {
    if (run.empty()) return;
    // A piece of a group taken apart around pictures that does not move its children takes
    // the box as its own clip, which clips the same and leaves it beside its pictures for a
    // folder.
    if (auto* piece = run.size() == 1 ? std::get_if<SvgGroup>(&run[0].payload) : nullptr;
        piece && piece->folder && !piece->clip && piece->transform == kIdentityTransform) {
      piece->clip = box;
      piece->clip_kind = SvgGroupClip::ClipPath;
      parts.push_back(std::move(run[0]));
      run.clear();
      return;
    }
    SvgGroup group;
    group.name = "Viewport";
    group.clip = box;
    group.children = std::move(run);
    run.clear();
    parts.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  };
  for (SvgItem& item : children) {
    if (auto* image = std::get_if<SvgImage>(&item.payload)) {
      end_run();
      const std::array<std::int64_t, 4> region{image->x, image->y, image->x + std::int64_t(image->width),
                                               image->y + std::int64_t(image->height)};
      SvgFilterPicture cover;
      if (reader.rasterize({SvgItem{SvgItemKind::Path, box}}, to_canvas, region, &cover) &&
          cover.rgba.size() == image->pixels.size())
        for (std::size_t i = 3; i < image->pixels.size(); i += 4)
          image->pixels[i] = static_cast<std::uint8_t>(std::lround(image->pixels[i] * std::clamp(cover.rgba[i], 0.0f, 1.0f)));
      parts.push_back(std::move(item));
    } else if (item.kind == SvgItemKind::FolderGroup) {
      end_run();
      parts.push_back(std::move(item));
    } else {
      run.push_back(std::move(item));
    }
  }
  end_run();
  children = std::move(parts);
}
}  // namespace

std::array<float, 4> viewport_clip_box(const Style& s, float w, float h) {
  if (!s.clip_rect) return {0, 0, w, h};
  const auto& [top, right, bottom, left] = *s.clip_rect;
  return {left.value_or(0.0f), top.value_or(0.0f), right.value_or(w), bottom.value_or(h)};
}

// A clip object of one rectangle.
SvgObject rect_clip(float x, float y, float w, float h) {
  SvgObject clip;
  clip.name = "Clip";
  SubPath sp;
  sp.closed = true;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + w, y}, VectorPoint{x + w, y + h}, VectorPoint{x, y + h}})
    sp.anchors.push_back({p, p, p});
  clip.subpaths.push_back(std::move(sp));
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  clip.rows.push_back(std::move(row));
  return clip;
}

// Whether an element's conditions (extensions asked for, languages) hold here: no extension
// is supported, and the language is English. Language tags compare in any case ("EN-gb").
bool conditions_hold(const pugi::xml_node& child) {
  if (child.attribute("requiredExtensions")) return false;
  if (const pugi::xml_attribute languages = child.attribute("systemLanguage")) {
    std::string_view list = languages.value();
    bool any = false;
    while (!list.empty() && !any) {
      const std::size_t comma = list.find(',');
      const std::string_view lang = svg_trim(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      any = lang.size() >= 2 && (lang[0] | 0x20) == 'e' && (lang[1] | 0x20) == 'n' && (lang.size() == 2 || lang[2] == '-');
    }
    if (!any) return false;
  }
  return true;
}

namespace {

// A switch takes its first child that SVG defines and whose conditions hold, drawable or not:
// a gradient or a style that comes first is taken and the switch draws nothing. Other
// vocabularies, names SVG does not define and the descriptive elements are passed over.
bool switch_candidate(const pugi::xml_node& child) {
  static const std::unordered_set<std::string_view> kDescriptive = {"desc", "title", "metadata"};
  const std::string_view name = local_name(child);
  return is_svg_element_name(name) && !kDescriptive.contains(name) && conditions_hold(child);
}

}  // namespace

std::optional<std::optional<std::array<float, 4>>> new_background(const Style& s) {
  const std::string_view v = s.enable_background;
  if (!v.starts_with("new") || (v.size() > 3 && !std::isspace(static_cast<unsigned char>(v[3])))) return std::nullopt;
  std::size_t pos = 3;
  std::vector<float> numbers;
  while (numbers.size() < 5)
    if (auto n = svg_read_number(v, pos)) numbers.push_back(*n);
    else break;
  if (numbers.empty() && pos == v.size()) return std::optional<std::array<float, 4>>{};
  // A region that is not four numbers with a positive size keeps nothing.
  if (numbers.size() == 4 && numbers[2] > 0 && numbers[3] > 0 && pos == v.size())
    return std::optional<std::array<float, 4>>{std::array<float, 4>{numbers[0], numbers[1], numbers[2], numbers[3]}};
  return std::optional<std::array<float, 4>>{std::array<float, 4>{0, 0, 0, 0}};
}

void spread_compositing(std::vector<SvgItem>& items, float opacity, BlendMode blend) {
  for (SvgItem& item : items) {
    if (auto* image = std::get_if<SvgImage>(&item.payload)) {
      image->opacity *= opacity;
      if (image->blend == BlendMode::Normal) image->blend = blend;
    } else if (auto* folder = std::get_if<SvgGroup>(&item.payload)) {
      folder->opacity *= opacity;
      if (folder->blend == BlendMode::Normal) folder->blend = blend;
    }
  }
}

bool has_image(const std::vector<SvgItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const SvgItem& i) {
    return i.kind == SvgItemKind::Image || i.kind == SvgItemKind::FolderGroup;
  });
}

// The group that the first marked picture among `pieces` came from.
std::optional<std::uint32_t> picture_mark(const std::vector<SvgItem>& pieces) {
  for (const SvgItem& piece : pieces)
    if (const auto* image = std::get_if<SvgImage>(&piece.payload); image && image->folder) return image->folder->id;
  return std::nullopt;
}

// Raster images become layers of their own: a group that changes their compositing cannot
// stay a vector group around them. The group's opacity and blend mode go onto each picture's
// layer and onto a copy of the group around each run of vector children between them, so
// that everything keeps its paint order. Each piece is marked with the group, so that a
// document folder can put them back together where nothing took them apart further.
std::vector<SvgItem> split_around_pictures(std::vector<SvgItem>&& children, const SvgGroup& group, std::uint32_t& marks) {
  std::vector<SvgItem> out;
  std::vector<SvgItem> run;
  const bool composites = group.opacity != 1.0f || group.blend != BlendMode::Normal || group.isolate;
  const std::uint32_t mark = composites ? ++marks : 0;
  const auto end_run = [&] {
    if (run.empty()) return;
    SvgGroup part = group;
    part.children = std::move(run);
    run.clear();
    if (mark) part.folder = SvgFolderMark{mark, group.opacity, group.blend, 1.0f, BlendMode::Normal, part.opacity, part.blend};
    out.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(part)});
  };
  for (SvgItem& child : children) {
    if (child.kind == SvgItemKind::Image || child.kind == SvgItemKind::FolderGroup) {
      end_run();
      std::vector<SvgItem> one;
      one.push_back(std::move(child));
      SvgImage* picture = std::get_if<SvgImage>(&one.front().payload);
      const float own_opacity = picture ? picture->opacity : 1.0f;
      const BlendMode own_blend = picture ? picture->blend : BlendMode::Normal;
      spread_compositing(one, group.opacity, group.blend);
      if (picture && mark)
        picture->folder = SvgFolderMark{mark, group.opacity, group.blend, own_opacity, own_blend, picture->opacity, picture->blend};
      out.push_back(std::move(one.front()));
    } else {
      run.push_back(std::move(child));
    }
  }
  end_run();
  return out;
}

std::vector<SubPath> Reader::drawn_geometry(const pugi::xml_node& node, const Style& s, const VectorTransform& ctm,
                                            std::uint32_t depth) {
  const SvgImportCounts saved_counts = counts;
  const std::uint64_t elements = elements_left, commands = commands_left, css_steps = css_steps_left;
  const std::uint64_t images = image_bytes, objects = vector_objects, pixel_work = pixel_work_left;
  const std::size_t notes = nested_notes.size(), symbols = raster_symbols.size();
  const bool was_clip = in_clip;
  in_clip = true;
  hidden_frames.push_back({nullptr, node.internal_object(), {}});
  const std::vector<SvgItem> items = element(node, s, ctm, depth);
  std::vector<SubPath> geometry = std::move(hidden_frames.back().geometry);
  hidden_frames.pop_back();
  in_clip = was_clip;
  counts = saved_counts;
  elements_left = elements, commands_left = commands, css_steps_left = css_steps;
  image_bytes = images, vector_objects = objects, pixel_work_left = pixel_work;
  nested_notes.resize(notes), raster_symbols.resize(symbols);
  std::vector<SubPath> drawn = box_geometry(items, kIdentityTransform);
  drawn.insert(drawn.end(), geometry.begin(), geometry.end());
  return drawn;
}

std::optional<std::array<float, 4>> Reader::used_viewport(const pugi::xml_node& use, const pugi::xml_node& target) const {
  // A used svg stands at its own x and y too, as it would where it is written, and so does
  // a symbol, whose instance is such an svg.
  float x = svg_parse_length(target.attribute("x").value(), viewport_w).value_or(0.0f);
  float y = svg_parse_length(target.attribute("y").value(), viewport_h).value_or(0.0f);
  const float w = svg_parse_length(use.attribute("width").value(), viewport_w)
                      .value_or(svg_parse_length(target.attribute("width").value(), viewport_w).value_or(viewport_w));
  const float h = svg_parse_length(use.attribute("height").value(), viewport_h)
                      .value_or(svg_parse_length(target.attribute("height").value(), viewport_h).value_or(viewport_h));
  if (!(w > 0) || !(h > 0) || viewbox_disables(target)) return std::nullopt;
  // A symbol's reference point (in its own units, or a keyword of its box) stands at the
  // use's x and y: its viewport moves back by where that point falls in it.
  if (local_name(target) == "symbol" && (target.attribute("refX") || target.attribute("refY"))) {
    // A keyword's side is the viewBox's own, wherever its origin lies.
    const auto box = viewbox_size(target);
    const auto origin = box ? viewbox_numbers(target) : std::nullopt;
    const auto ref = [&](const char* name, float from, float of, std::string_view low, std::string_view high) {
      const std::string_view v = svg_trim(target.attribute(name).value());
      if (v == low) return from;
      if (v == "center") return from + of / 2;
      if (v == high) return from + of;
      return svg_parse_length(v, of).value_or(0.0f);
    };
    const VectorPoint at = apply_transform(
        viewbox_transform(target, w, h),
        VectorPoint{ref("refX", origin ? (*origin)[0] : 0, box ? (*box)[0] : w, "left", "right"),
                    ref("refY", origin ? (*origin)[1] : 0, box ? (*box)[1] : h, "top", "bottom")});
    if (std::isfinite(at[0]) && std::isfinite(at[1])) x -= at[0], y -= at[1];
  }
  return std::array<float, 4>{x, y, w, h};
}

std::optional<std::array<float, 4>> Reader::fill_box(const pugi::xml_node& node, int depth, std::uint64_t& commands) {
  const std::string_view name = local_name(node);
  if (depth > 16 || commands == 0 || std::string_view(node.attribute("display").value()) == "none") return std::nullopt;
  --commands;  // each element visited counts, so uses of uses of empty groups stay bounded
  std::optional<std::array<float, 4>> out;
  // Widens the bounds by a box carried through `t` as a rectangle, by its four corners.
  const auto widen = [&](const std::array<float, 4>& b, const VectorTransform& t) {
    out = widened_bounds(t, box_corners(b), out.value_or(kNoBounds));
  };
  const auto own_transform = [](const pugi::xml_node& n) {
    return svg_parse_transform(n.attribute("transform").value()).value_or(kIdentityTransform);
  };
  if (kShapeNames.contains(name)) return geometry_bounds(shape_geometry(node, name, commands, viewport_w, viewport_h));
  if (name == "image") {
    const auto [x, y, w, h] = image_box(node, 0, 0);
    if (w > 0 && h > 0) return std::array<float, 4>{x, y, x + w, y + h};
    return std::nullopt;
  }
  if (name == "use") {
    const std::string_view href = svg_href(node);
    if (!href.starts_with('#')) return std::nullopt;
    const pugi::xml_node target = lookup(std::string(href.substr(1)));
    if (!target) return std::nullopt;
    const float x = svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f);
    const float y = svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f);
    const std::string_view target_name = local_name(target);
    if (target_name == "symbol" || target_name == "svg") {
      // Its children through its viewBox, in the viewport it opens at the use's x and y; the
      // viewport's clip does not narrow the box.
      const auto used = used_viewport(node, target);
      if (!used) return std::nullopt;
      const auto [vx, vy, vw, vh] = *used;
      const VectorTransform place =
          compose_transforms(VectorTransform{1, 0, 0, 1, x + vx, y + vy}, viewbox_transform(target, vw, vh));
      const float saved_w = viewport_w, saved_h = viewport_h;
      const auto vb = viewbox_size(target);
      viewport_w = vb ? (*vb)[0] : vw, viewport_h = vb ? (*vb)[1] : vh;
      for (const pugi::xml_node child : target.children())
        if (child.type() == pugi::node_element)
          if (const auto b = fill_box(child, depth + 1, commands)) widen(*b, compose_transforms(place, own_transform(child)));
      viewport_w = saved_w, viewport_h = saved_h;
      return out;
    }
    if (const auto b = fill_box(target, depth + 1, commands))
      widen(*b, compose_transforms(VectorTransform{1, 0, 0, 1, x, y}, own_transform(target)));
    return out;
  }
  if (name != "g" && name != "a" && name != "switch") return std::nullopt;
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element)
      if (const auto b = fill_box(child, depth + 1, commands)) widen(*b, own_transform(child));
  return out;
}

std::vector<SvgItem> Reader::element(const pugi::xml_node& node, const Style& parent, const VectorTransform& parent_ctm,
                                     std::uint32_t depth) {
  if (error || node.type() != pugi::node_element) return {};
  const std::string_view name = local_name(node);
  if (name.empty()) return {};
  // The nesting counts in the file and, through references, as converted: each level is a
  // frame of this reader's stack.
  if (depth > kSvgSourceDepthMax || live_depth >= kSvgSourceDepthMax || stack_spent()) {
    fail(fmt::format(kTooDeep, kSvgNestingMax));
    return {};
  }
  if (!spend_element()) return {};
  struct Live {
    std::uint32_t& depth;
    ~Live() { --depth; }
  } live{++live_depth};
  static const std::unordered_set<std::string_view> kContainers = {"g", "a", "switch", "use", "svg", "symbol"};
  const auto& kShapes = kShapeNames;
  if (!kContainers.contains(name) && !kShapes.contains(name) && name != "image" && name != "text" &&
      name != "flowRoot") {
    if (name == "foreignObject") ++counts.foreign_objects;  // HTML content has no vector form here
    return {};
  }
  if (name == "symbol") return {};  // drawn only through `use`
  // Conditions hold on every element, not only in a switch.
  if (!conditions_hold(node)) return {};
  Style s = computed(node, parent);
  if (!s.display) return {};
  // Converted for its filter: clip path, mask and opacity come after the filter, on its pixels.
  if (!filtering.empty() && filtering.back() == node.internal_object())
    s.clip_path.clear(), s.mask.clear(), s.clip_basic_shape.clear(), s.opacity = 1;
  const StyleFaceMeasure face(*this, s);
  const SvgLengthScope lengths({s.font_size, root_w, root_h, viewport_w, viewport_h, &face});
  // The transform's reference box, for its origin and the percentages of a translation: the
  // nearest viewport, or with transform-box the element's own bounds (a shape's geometry, an
  // image's box).
  std::optional<std::array<float, 4>> reference;
  const auto reference_box = [&]() -> const std::array<float, 4>& {
    if (reference) return *reference;
    reference = std::array<float, 4>{0, 0, viewport_w, viewport_h};
    if (s.transform_fill_box) {
      std::uint64_t budget = std::min<std::uint64_t>(commands_left, 100'000);
      const auto b = kShapeNames.contains(name)
                         ? geometry_bounds(shape_geometry(node, name, budget, viewport_w, viewport_h))
                         : std::optional<std::array<float, 4>>{};
      const auto box = kShapeNames.contains(name) ? b : name == "image" ? std::optional<std::array<float, 4>>{}
                                                                          : fill_box(node, 0, budget);
      if (b) reference = std::array<float, 4>{(*b)[0], (*b)[1], (*b)[2] - (*b)[0], (*b)[3] - (*b)[1]};
      else if (name == "image") reference = image_box(node, 0, 0);
      else if (box) reference = std::array<float, 4>{(*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]};
    }
    return *reference;
  };
  const std::string_view transform_attribute = node.attribute("transform").value();
  const bool attribute_percent = transform_attribute.find('%') != std::string_view::npos;
  VectorTransform own = svg_parse_transform(transform_attribute, attribute_percent ? reference_box()[2] : 0.0f,
                                            attribute_percent ? reference_box()[3] : 0.0f)
                            .value_or(kIdentityTransform);
  if (!s.css_transform.empty()) {
    const bool percent = s.css_transform.find('%') != std::string::npos;
    const float box_w = percent ? reference_box()[2] : 0.0f, box_h = percent ? reference_box()[3] : 0.0f;
    if (const auto css = svg_parse_css_transform(s.css_transform, box_w, box_h)) own = *css;
  }
  if (!s.transform_origin.empty() && own != kIdentityTransform) {
    const std::array<float, 4> box = reference_box();
    auto origin = transform_origin_point(s.transform_origin, box[2], box[3]);
    origin = {origin[0] + box[0], origin[1] + box[1]};
    own = compose_transforms(VectorTransform{1, 0, 0, 1, origin[0], origin[1]},
                             compose_transforms(own, VectorTransform{1, 0, 0, 1, -origin[0], -origin[1]}));
  }
  if (!s.filter.empty() && s.blend == BlendMode::Normal && s.filter.starts_with("url(") && filter_steps(s).size() == 1)
    if (const auto blend = background_blend(lookup(url_id(s.filter)))) s.blend = *blend, s.filter.clear();
  if (!s.filter.empty() && std::find(filtering.begin(), filtering.end(), node.internal_object()) == filtering.end()) {
    if (!filter_steps(s).empty() && !in_clip) {
      filtering.push_back(node.internal_object());
      text_box.clear();
      // Hidden content draws nothing but counts in the element's bounding box, for its filter
      // region as for its clip path and mask; it still counts in the parent's box after.
      hidden_frames.push_back({nullptr, node.internal_object(), {}});
      std::vector<SvgItem> items = element(node, parent, parent_ctm, depth);
      const std::vector<SubPath> hidden = std::move(hidden_frames.back().geometry);
      hidden_frames.pop_back();
      hold_hidden(node, hidden);
      filtering.pop_back();
      const VectorTransform ctm = compose_transforms(parent_ctm, own);
      // A text's filter region measures its box, the glyphs' cells; its clip path and mask
      // measure their ink, as they do on a text without a filter.
      std::vector<SubPath> ink = name == "text" ? all_geometry(items, invert_transform(own))
                                                : box_geometry(items, invert_transform(own));
      for (SubPath& sp : moved_subpaths(hidden, invert_transform(own))) ink.push_back(std::move(sp));
      const std::vector<SubPath> bbox = name == "text" && !text_box.empty() ? std::move(text_box) : ink;
      std::optional<SvgLayerShadow>* shadow = shadow_candidate == node.internal_object() ? &layer_shadow : nullptr;
      std::vector<SvgItem> out = filtered(std::move(items), {}, s, parent_ctm, ctm, shadow, new_background(s).has_value(),
                                          name == "text" ? &bbox : nullptr, hidden);
      if (shadow && *shadow) return out;  // vector artwork, its shadow the layer's effect
      if (error || out.size() != 1 || out[0].kind != SvgItemKind::Image) return out;
      SvgImage& picture = std::get<SvgImage>(out[0].payload);
      if (!pixel_clips(picture, s, ctm, ink)) return {};
      // Its blend mode mixes the filter's result with what lies below.
      if (picture.blend == BlendMode::Normal) picture.blend = s.blend;
      return out;
    }
    // A clip path's content gives its geometry alone: a filter there takes no part by rule,
    // and nothing is lost in leaving it out.
    if (!in_clip) ++counts.filters_ignored;
  }
  if (name == "text") {
    std::vector<SvgItem> items = text(node, s, own, compose_transforms(parent_ctm, own));
    if ((s.clip_path.empty() && s.mask.empty() && s.clip_basic_shape.empty()) || items.empty()) return items;
    // A clip path or mask on the text measures its bounding box by the glyphs' outlines.
    const std::vector<SubPath> bbox = all_geometry(items, invert_transform(own));
    if (!apply_clips(items, s, own, compose_transforms(parent_ctm, own), bbox, *node.attribute("id").value() ? node.attribute("id").value() : "Text") || error)
      return {};
    return items;
  }
  if (name == "flowRoot") return flowed_text(node, parent, own, compose_transforms(parent_ctm, own));
  if (kShapes.contains(name)) {
    const VectorTransform ctm = compose_transforms(parent_ctm, own);
    auto item = shape(node, name, s, own, ctm);
    if (!item) return {};
    std::vector<SvgItem> out;
    out.push_back(std::move(*item));
    return out;
  }
  if (name == "image") {
    if (!s.visible) return {};
    auto items = image(node, own, parent_ctm, s.crisp_images);
    // The element's opacity goes into the pixels, or onto the group of an SVG image; its
    // blend mode is the picture's layer's, or that group's.
    for (SvgItem& item : items) {
      if (auto* raster = std::get_if<SvgImage>(&item.payload)) {
        if (s.opacity < 1.0f)
          for (std::size_t i = 3; i < raster->pixels.size(); i += 4)
            raster->pixels[i] = static_cast<std::uint8_t>(std::lround(raster->pixels[i] * s.opacity));
        if (raster->blend == BlendMode::Normal) raster->blend = s.blend;
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        g->opacity *= s.opacity;
        if (g->blend == BlendMode::Normal) g->blend = s.blend;
      }
    }
    if (items.empty() || (s.clip_path.empty() && s.mask.empty() && s.clip_basic_shape.empty())) return items;
    if (!image_clips(node, s, own, parent_ctm, items) || error) return {};
    return items;
  }

  std::vector<SvgItem> children;
  VectorTransform inner = kIdentityTransform;  // the content's space inside the group's
  std::optional<std::array<float, 4>> viewport;  // a clipping viewport's box in the group's space
  // A nested svg's box where x and y place it, and its transform before that placing.
  std::optional<std::array<float, 4>> place;
  VectorTransform own_before_place = own;
  // Whose clip path and mask lie in the space before that placing: the nested svg's own, or
  // the style of the svg or symbol a use shows.
  const Style* placed_style = nullptr;
  std::optional<Style> target_style;
  // What the content holds hidden counts in this group's box, and so in its parent's.
  struct Hidden {
    Reader& reader;
    const pugi::xml_node& node;
    const VectorTransform& own;
    const VectorTransform& inner;
    ~Hidden() {
      std::vector<SubPath> geometry = std::move(reader.hidden_frames.back().geometry);
      reader.hidden_frames.pop_back();
      reader.hold_hidden(node, moved_subpaths(geometry, compose_transforms(own, inner)));
    }
  };
  hidden_frames.push_back({node.internal_object(), nullptr, {}});
  const Hidden hidden{*this, node, own, inner};
  if (name == "use") {
    std::string_view href = svg_href(node);
    // An element of another local file converts with that file's ids and folder.
    pugi::xml_node target;
    const ExternalDocument* external = nullptr;
    if (href.starts_with("#")) target = lookup(std::string(href.substr(1)));
    else std::tie(target, external) = external_element(svg_based_href(node, href));
    const ExternalScope scope{*this, external};
    // context-fill and context-stroke in what a use shows, a symbol's or svg's content
    // included, take the use's paints; a gradient or pattern lent to it spans the use's own
    // box, which is the geometry of that content.
    struct Lending {
      Reader& reader;
      const Style lent;
      const Style* context = reader.context;
      const std::vector<SubPath>* geometry = reader.context_geometry;
      const VectorTransform ctm = reader.context_ctm;
      std::vector<SubPath> box;
      Lending(Reader& r, const Style& s) : reader(r), lent(r.lent_paints(s)) {}
      bool lends_server() const {
        return !reader.in_clip && (lent.fill.kind == PaintSpec::Kind::Url || lent.stroke.kind == PaintSpec::Kind::Url);
      }
      void start(const VectorTransform& use_ctm) {
        reader.context = &lent, reader.context_geometry = lends_server() ? &box : nullptr, reader.context_ctm = use_ctm;
      }
      void stop() { reader.context = context, reader.context_geometry = geometry, reader.context_ctm = ctm; }
      ~Lending() { stop(); }
    };
    // A use inside what it shows would show itself without end: it shows nothing.
    // (The walk up is bounded: past the depth converted, the reference chain's own check
    // stops a cycle.)
    std::uint32_t steps = 0;
    for (pugi::xml_node up = node; up && target && steps < kSvgSourceDepthMax; up = up.parent(), ++steps)
      if (up == target) {
        note_reference(counts.cyclic_references, fmt::format("use #{}", target.attribute("id").value()));
        return {};
      }
    if (!target || !enter_reference(target, "use"))
      return {};  // missing, recursive or too deep: nothing to draw
    hidden_frames.back().target = target.internal_object();
    own = compose_transforms(own, VectorTransform{1, 0, 0, 1, svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f),
                                                  svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f)});
    own_before_place = own;
    VectorTransform ctm = compose_transforms(parent_ctm, own);
    if (local_name(target) == "symbol" || local_name(target) == "svg") {
      const auto used = used_viewport(node, target);
      if (!used) {
        leave_reference();
        return {};
      }
      own = compose_transforms(own, VectorTransform{1, 0, 0, 1, (*used)[0], (*used)[1]});
      ctm = compose_transforms(parent_ctm, own);
      inner = viewbox_transform(target, (*used)[2], (*used)[3]);
      const float w = (*used)[2], h = (*used)[3];
      const float place_x = (*used)[0], place_y = (*used)[1];
      const Style& ts = target_style.emplace(computed(target, s));
      place = std::array<float, 4>{place_x, place_y, w, h};
      placed_style = &ts;
      if (ts.clips_overflow) viewport = viewport_clip_box(ts, w, h);
      const auto vb = viewbox_size(target);
      const float saved_w = viewport_w, saved_h = viewport_h;
      viewport_w = vb ? (*vb)[0] : w, viewport_h = vb ? (*vb)[1] : h;
      Lending lending(*this, s);
      if (lending.lends_server())
        for (pugi::xml_node child : target.children()) {
          const std::vector<SubPath> drawn = drawn_geometry(child, ts, compose_transforms(ctm, inner), depth + 1);
          lending.box.insert(lending.box.end(), drawn.begin(), drawn.end());
        }
      lending.start(ctm);
      for (pugi::xml_node child : target.children()) {
        auto items = element(child, ts, compose_transforms(ctm, inner), depth + 1);
        for (auto& i : items) children.push_back(std::move(i));
      }
      lending.stop();
      viewport_w = saved_w, viewport_h = saved_h;
      // The symbol's own opacity fades its content as one, inside the use's.
      if (ts.opacity < 1 && !children.empty()) {
        if (has_image(children)) {
          SvgGroup faded;
          const char* symbol_id = target.attribute("id").value();
          faded.name = *symbol_id ? symbol_id : "Symbol";
          faded.opacity = ts.opacity;
          children = split_around_pictures(std::move(children), faded, folder_marks);
          if (const auto mark = picture_mark(children)) split_marks.push_back(*mark);
        } else {
          SvgGroup faded;
          const char* symbol_id = target.attribute("id").value();
          faded.name = *symbol_id ? symbol_id : "Symbol";
          faded.opacity = ts.opacity;
          faded.children = std::move(children);
          children.clear();
          children.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(faded)});
        }
      }
    } else {
      Lending lending(*this, s);
      if (lending.lends_server()) lending.box = drawn_geometry(target, s, ctm, depth + 1);
      lending.start(ctm);
      children = element(target, s, ctm, depth + 1);
      lending.stop();
    }
    leave_reference();
  } else {
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (name == "svg" && depth > 0) {
      own_before_place = own;
      const float x = svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f);
      const float y = svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f);
      const float w = viewport_size(node.attribute("width").value(), viewport_w).value_or(viewport_w);
      const float h = viewport_size(node.attribute("height").value(), viewport_h).value_or(viewport_h);
      if (!(w > 0) || !(h > 0) || viewbox_disables(node)) return {};
      own = compose_transforms(own, VectorTransform{1, 0, 0, 1, x, y});
      place = std::array<float, 4>{x, y, w, h};
      placed_style = &s;
      inner = viewbox_transform(node, w, h);
      if (s.clips_overflow) viewport = viewport_clip_box(s, w, h);
      const auto vb = viewbox_size(node);
      viewport_w = vb ? (*vb)[0] : w, viewport_h = vb ? (*vb)[1] : h;
    }
    const VectorTransform ctm = compose_transforms(compose_transforms(parent_ctm, own), inner);
    const auto starts = new_background(s);
    background_frames.push_back({starts.has_value(), starts ? *starts : std::nullopt, ctm, &children});
    struct Leave {
      std::vector<BackgroundFrame>& frames;
      ~Leave() { frames.pop_back(); }
    } leave{background_frames};
    for (pugi::xml_node child : node.children()) {
      if (name == "switch") {
        // A switch takes its first SVG child whose conditions hold, even one that draws
        // nothing, and leaves every child after it.
        if (child.type() != pugi::node_element || !switch_candidate(child)) continue;
        for (auto& i : element(child, s, ctm, depth + 1)) children.push_back(std::move(i));
        break;
      }
      for (auto& i : element(child, s, ctm, depth + 1)) children.push_back(std::move(i));
    }
    viewport_w = saved_w, viewport_h = saved_h;
  }
  if (error || children.empty()) return {};
  // Content below a viewBox mapping keeps it on every child.
  if (inner != kIdentityTransform)
    for (SvgItem& child : children) {
      if (auto* o = std::get_if<SvgObject>(&child.payload)) o->transform = compose_transforms(inner, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&child.payload)) g->transform = compose_transforms(inner, g->transform);
    }
  // A viewport shows only what lies inside it.
  if (viewport) {
    const auto [x0, y0, x1, y1] = *viewport;
    SvgObject box = rect_clip(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    if (has_image(children)) {
      clip_pictures_to_viewport(*this, children, box, compose_transforms(parent_ctm, own));
    } else {
      SvgGroup clip_group;
      clip_group.name = "Viewport";
      clip_group.clip = std::move(box);
      clip_group.children = std::move(children);
      children.clear();
      children.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(clip_group)});
    }
  }
  SvgGroup group;
  const char* id = node.attribute("id").value();
  group.name = *id ? id : "Group";
  group.opacity = s.opacity;
  group.blend = s.blend;
  group.isolate = s.isolate;
  group.transform = own;
  const auto clipped = [](const Style& style) {
    return !style.clip_path.empty() || !style.mask.empty() || !style.clip_basic_shape.empty();
  };
  if (place && clipped(*placed_style)) {
    // A nested viewport's clip path and mask lie in its parent's user space, before its x
    // and y place it, and its bounding box is the viewport's own box there; a used one's lie
    // in the use's space, after the use's x and y.
    const auto [x, y, w, h] = *place;
    const std::vector<SubPath> bbox = rect_clip(x, y, w, h).subpaths;
    if (!apply_clips(children, *placed_style, VectorTransform{1, 0, 0, 1, -x, -y},
                     compose_transforms(parent_ctm, own_before_place), bbox, group.name) ||
        error)
      return {};
  }
  if (placed_style != &s && clipped(s)) {
    std::vector<SubPath> bbox = box_geometry(children, kIdentityTransform);
    for (SubPath& sp : moved_subpaths(hidden_frames.back().geometry, inner)) bbox.push_back(std::move(sp));
    // Children already drawn as pictures (a pattern holding images, a filter's result) sit in
    // canvas pixels and count in the group's box as the shapes do.
    std::optional<std::array<float, 4>> pictures;
    widen_by_pictures(children, invert_transform(compose_transforms(parent_ctm, own)), pictures);
    if (pictures)
      for (SubPath& sp : rect_clip((*pictures)[0], (*pictures)[1], (*pictures)[2] - (*pictures)[0],
                                   (*pictures)[3] - (*pictures)[1]).subpaths)
        bbox.push_back(std::move(sp));
    // A use's clip path and mask lie in its space after its x and y, before the x and y of
    // the svg or symbol it shows.
    const VectorTransform shift = place ? VectorTransform{1, 0, 0, 1, (*place)[0], (*place)[1]} : kIdentityTransform;
    if (!apply_clips(children, s, invert_transform(shift), compose_transforms(parent_ctm, place ? own_before_place : own),
                     moved_subpaths(bbox, shift), group.name) ||
        error)
      return {};
  }
  const bool plain = group.opacity == 1.0f && group.blend == BlendMode::Normal && !group.isolate && !group.clip;
  const bool images = has_image(children);
  if (plain && (children.size() == 1 || (images && !*id))) {
    // A group that changes nothing dissolves into its parent.
    if (node.internal_object() == shadow_candidate) candidate_dissolved = true;
    for (SvgItem& child : children) {
      if (auto* o = std::get_if<SvgObject>(&child.payload)) o->transform = compose_transforms(own, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&child.payload)) g->transform = compose_transforms(own, g->transform);
    }
    return children;
  }
  if (images) {
    std::vector<SvgItem> out = split_around_pictures(std::move(children), group, folder_marks);
    const bool one_picture = out.size() == 1 && out[0].kind == SvgItemKind::Image;
    if (!plain && !(one_picture && !group.clip)) {
      // Counted once it is known whether the pieces stay side by side for a folder.
      if (const auto mark = picture_mark(out)) split_marks.push_back(*mark);
      else ++counts.groups_split;
    }
    return out;
  }
  group.children = std::move(children);
  std::vector<SvgItem> out;
  out.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  return out;
}

}  // namespace quoril::svg_read
