// Clip paths, masks and CSS basic shapes as clip groups, and as pixels where a clip group
// cannot hold them.
#include "io/svg/svg_reader_inside.h"

#include <cmath>

#include "vector/geometry/path_boolean.h"

namespace quoril::svg_read {

Reader::ClipResult Reader::clip_shape(const std::string& id, bool mask, const VectorTransform& element_ctm,
                                      const std::vector<SubPath>* bbox_of) {
  ClipResult result;
  pugi::xml_node node = lookup(id);
  // A reference to nothing usable leaves the element unclipped.
  if (!node || local_name(node) != (mask ? "mask" : "clipPath")) return result;
  // One already being converted, or past the chain's limit, is left out with its own note.
  if (!enter_reference(node, mask ? "mask" : "clip path")) {
    result.refused = true;
    return result;
  }
  struct Leave {
    Reader& r;
    ~Leave() { r.leave_reference(); }
  } leave{*this};
  const std::string_view units = mask ? node.attribute("maskContentUnits").value() : node.attribute("clipPathUnits").value();
  // A clip path is transformable; a mask is not: its transform attribute draws nothing differently.
  // The transform property, from a style attribute or a sheet, stands over the attribute, its
  // percentages of the viewport.
  VectorTransform t = kIdentityTransform;
  if (!mask) {
    const Style own_style = style_in_place(node);
    t = svg_parse_transform(node.attribute("transform").value()).value_or(kIdentityTransform);
    if (!own_style.css_transform.empty())
      if (const auto css = svg_parse_css_transform(own_style.css_transform, viewport_w, viewport_h)) t = *css;
    t = about_origin(t, own_style.transform_origin);
  }
  if (units == "objectBoundingBox") {
    const auto b = bbox_of ? geometry_bounds(*bbox_of) : std::nullopt;
    if (!b || !((*b)[2] > (*b)[0]) || !((*b)[3] > (*b)[1])) {
      result.empty = true;  // a box without area clips everything away
      return result;
    }
    t = compose_transforms(t, VectorTransform{(*b)[2] - (*b)[0], 0, 0, (*b)[3] - (*b)[1], (*b)[0], (*b)[1]});
  }
  // Its content inherits from the clip path's or mask's own ancestors, not from what it clips.
  const Style cs = style_in_place(node);
  // The children as artwork: hidden and undisplayed ones drop out on the way, text comes as
  // its glyphs and `use` as what it shows.
  const bool was_clip = in_clip;
  in_clip = !mask;
  std::vector<SvgItem> items;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = local_name(child);
    if (!mask && (name == "g" || name == "svg" || name == "switch" || name == "a" || name == "image")) continue;
    if (!mask && name == "use") {
      // A use inside a clip path shows a shape or a text only, never a group or a symbol.
      std::string_view href = svg_href(child);
      const pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
      const std::string_view target_name = target ? local_name(target) : std::string_view();
      if (!kShapeNames.contains(target_name) && target_name != "text") continue;
    }
    for (SvgItem& item : element(child, cs, compose_transforms(element_ctm, t), 1)) items.push_back(std::move(item));
  }
  in_clip = was_clip;
  if (error) return result;
  if (mask && !cs.mask.empty() && !items.empty()) {
    // A mask of the mask's own masks its content, measured in the masked element's space.
    Style outer;
    outer.mask = cs.mask;
    if (!apply_clips(items, outer, invert_transform(t), element_ctm, bbox_of ? *bbox_of : std::vector<SubPath>{}, "Mask") ||
        error) {
      result.empty = !error;
      return result;
    }
  }
  if (mask) {
    // One shape with one fill becomes the mask object; more is drawn as pixels.
    result.alpha = cs.mask_alpha;
    const bool one = items.size() == 1 && items[0].kind == SvgItemKind::Path &&
                     std::get<SvgObject>(items[0].payload).rows.size() == 1 &&
                     std::get<SvgObject>(items[0].payload).rows[0].kind == AppearanceRowKind::Fill &&
                     std::get<SvgObject>(items[0].payload).opacity == 1.0f && !result.alpha;
    // The mask region: a tenth of the bounding box beyond it on every side unless the mask
    // says otherwise.
    {
      const auto b = bbox_of ? geometry_bounds(*bbox_of) : std::nullopt;
      const float bx = b ? (*b)[0] : 0, by = b ? (*b)[1] : 0, bw = b ? (*b)[2] - bx : 0, bh = b ? (*b)[3] - by : 0;
      const bool bbox_region = std::string_view(node.attribute("maskUnits").value()) != "userSpaceOnUse";
      const auto value = [&](const char* attr, float fallback, float origin, float extent, float of) {
        const std::string_view v = node.attribute(attr).value();
        if (bbox_region) return origin + (v.empty() ? fallback : svg_parse_length(v, 1).value_or(fallback)) * extent;
        // In user space the defaults are fractions of the viewport.
        return v.empty() ? fallback * of : svg_parse_length(v, of).value_or(fallback * of);
      };
      const float rx = value("x", -0.1f, bx, bw, viewport_w), ry = value("y", -0.1f, by, bh, viewport_h);
      result.region = {rx, ry, rx + value("width", 1.2f, 0, bw, viewport_w), ry + value("height", 1.2f, 0, bh, viewport_h)};
      if (!(result.region[2] > result.region[0]) || !(result.region[3] > result.region[1])) {
        result.empty = true;
        return result;
      }
    }
    const auto inside_region = [&](const SvgItem& item) {
      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> geometry;
      std::vector<SvgItem> one_item{item};
      collect_geometry(one_item, t, geometry);
      for (const auto& [subpaths, rule] : geometry)
        if (auto b = geometry_bounds(subpaths); b && ((*b)[0] < result.region[0] || (*b)[1] < result.region[1] ||
                                                     (*b)[2] > result.region[2] || (*b)[3] > result.region[3]))
          return false;
      return true;
    };
    if (!one || !inside_region(items[0])) {
      result.empty = items.empty();
      result.mask_items = std::move(items);
      result.space = t;
      return result;
    }
    SvgObject object = std::move(std::get<SvgObject>(items[0].payload));
    object.name = "Mask";
    object.transform = compose_transforms(t, object.transform);
    result.object = std::move(object);
    return result;
  }
  std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> shapes;
  collect_geometry(items, t, shapes, &element_ctm);
  std::vector<SubPath> geometry;
  std::uint8_t rule = 0;
  if (shapes.size() == 1) {
    geometry = std::move(shapes[0].first);
    rule = shapes[0].second;
  } else if (shapes.size() > 1) {
    // Several shapes clip to their union, worked out in canvas pixels and brought back.
    std::vector<BooleanOperand> operands;
    for (const auto& [subpaths, r] : shapes)
      operands.push_back({paths_to_overlay_contours(subpaths, element_ctm), r ? FillRule::EvenOdd : FillRule::NonZero});
    geometry = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(operands, 0))),
                              invert_transform(element_ctm));
  }
  // A clip path of its own narrows this one.
  const std::string nested = url_id(node.attribute("clip-path").value());
  if (!nested.empty() && !geometry.empty()) {
    ClipResult outer = clip_shape(nested, false, element_ctm, bbox_of);
    if (outer.empty) {
      geometry.clear();
    } else if (outer.object) {
      const std::vector<SubPath> other = moved_subpaths(outer.object->subpaths, outer.object->transform);
      const BooleanOperand ops[] = {
          {paths_to_overlay_contours(geometry, element_ctm), rule ? FillRule::EvenOdd : FillRule::NonZero},
          {paths_to_overlay_contours(other, element_ctm),
           outer.object->rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero}};
      geometry = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                invert_transform(element_ctm));
      rule = 0;
    }
  }
  if (geometry.empty()) {
    result.empty = true;
    return result;
  }
  SvgObject object;
  object.name = "Clip";
  object.subpaths = std::move(geometry);
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  row.fill_rule = rule;
  object.rows.push_back(std::move(row));
  result.object = std::move(object);
  return result;
}

namespace {

// A CSS basic shape as a clip object in the element's space, measured against its bounding
// box; none when the text is not one of the shapes read here.
std::optional<SvgObject> basic_shape_clip(std::string_view text, const std::vector<SubPath>& bbox) {
  const auto b = geometry_bounds(bbox);
  if (!b) return std::nullopt;
  const float bx = (*b)[0], by = (*b)[1], bw = (*b)[2] - (*b)[0], bh = (*b)[3] - (*b)[1];
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const std::string_view kind = svg_trim(text.substr(0, open));
  const std::string_view args = text.substr(open + 1, close - open - 1);
  const auto words = [](std::string_view t) {
    std::vector<std::string_view> out;
    for (std::size_t p = 0; p < t.size() && out.size() < 4096;) {
      while (p < t.size() && (t[p] == ' ' || t[p] == ',')) ++p;
      std::size_t e = p;
      while (e < t.size() && t[e] != ' ' && t[e] != ',') ++e;
      if (e > p) out.push_back(t.substr(p, e - p));
      p = e;
    }
    return out;
  };
  const auto len = [](std::string_view w, float of) { return svg_parse_length(w, of); };
  const auto keyword = [](std::string_view w, float of) -> std::optional<float> {
    if (w == "left" || w == "top") return 0.0f;
    if (w == "center") return of / 2;
    if (w == "right" || w == "bottom") return of;
    return std::nullopt;
  };
  SvgObject clip;
  const auto finish = [&](std::vector<SubPath> geometry) {
    clip = rect_clip(0, 0, 0, 0);
    clip.subpaths = std::move(geometry);
    return clip;
  };
  const auto ellipse_path = [](float cx, float cy, float rx, float ry) {
    std::vector<SubPath> out;
    if (auto sp = ellipse_subpath(cx, cy, rx, ry)) out.push_back(std::move(*sp));
    return out;
  };
  if (kind == "circle" || kind == "ellipse") {
    const std::vector<std::string_view> w = words(args);
    std::size_t at = std::find(w.begin(), w.end(), "at") - w.begin();
    float cx = bx + bw / 2, cy = by + bh / 2;
    if (at < w.size()) {
      if (at + 1 < w.size()) cx = bx + keyword(w[at + 1], bw).value_or(len(w[at + 1], bw).value_or(bw / 2));
      if (at + 2 < w.size()) cy = by + keyword(w[at + 2], bh).value_or(len(w[at + 2], bh).value_or(bh / 2));
    }
    const float diag = std::sqrt((bw * bw + bh * bh) / 2);
    if (kind == "circle") {
      float r = std::min(bw, bh) / 2;  // closest-side
      if (at > 0 && w[0] != "closest-side")
        r = w[0] == "farthest-side" ? std::max(bw, bh) / 2 : len(w[0], diag).value_or(r);
      return finish(ellipse_path(cx, cy, r, r));
    }
    float rx = bw / 2, ry = bh / 2;
    if (at > 0) rx = len(w[0], bw).value_or(rx);
    if (at > 1) ry = len(w[1], bh).value_or(ry);
    return finish(ellipse_path(cx, cy, rx, ry));
  }
  if (kind == "inset") {
    const std::vector<std::string_view> w = words(args.substr(0, args.find("round")));
    float v[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < w.size() && i < 4; ++i) v[i] = len(w[i], i % 2 ? bw : bh).value_or(0.0f);
    if (w.size() == 1) v[1] = v[2] = v[3] = v[0];
    else if (w.size() == 2) v[2] = v[0], v[3] = v[1];
    else if (w.size() == 3) v[3] = v[1];
    const float x0 = bx + v[3], y0 = by + v[0], x1 = bx + bw - v[1], y1 = by + bh - v[2];
    if (!(x1 > x0) || !(y1 > y0)) return finish({});
    return rect_clip(x0, y0, x1 - x0, y1 - y0);
  }
  if (kind == "polygon") {
    std::string_view list = args;
    if (list.starts_with("evenodd") || list.starts_with("nonzero")) list = list.substr(list.find(',') + 1);
    const std::vector<std::string_view> w = words(list);
    SubPath sp;
    sp.closed = true;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
      const VectorPoint p{bx + len(w[i], bw).value_or(0.0f), by + len(w[i + 1], bh).value_or(0.0f)};
      sp.anchors.push_back({p, p, p});
    }
    std::vector<SubPath> out;
    if (sp.anchors.size() >= 3) out.push_back(std::move(sp));
    return finish(std::move(out));
  }
  return std::nullopt;
}

// A clip drawn around a group loses its hold on the groups inside that have clips of their
// own (each object is drawn with its nearest clip only), so each such inner clip is narrowed
// to the outer one: the same picture, the clips still vector shapes. `clip` is the outer clip's
// geometry in the space of `items`, `to_canvas` maps that space to the canvas; an inner clip
// left with nothing hides its group.
void narrow_inner_clips(std::vector<SvgItem>& items, const std::vector<SubPath>& clip, std::uint8_t rule,
                        const VectorTransform& to_canvas, std::uint32_t depth) {
  if (depth > kSvgSourceDepthMax) return;
  for (SvgItem& item : items) {
    auto* g = std::get_if<SvgGroup>(&item.payload);
    if (!g) continue;
    const VectorTransform inside_to_canvas = compose_transforms(to_canvas, g->transform);
    const std::vector<SubPath> clip_inside = moved_subpaths(clip, invert_transform(g->transform));
    if (!g->clip) {
      narrow_inner_clips(g->children, clip_inside, rule, inside_to_canvas, depth + 1);
      continue;
    }
    SvgObject& own = *g->clip;
    const VectorTransform own_to_canvas = compose_transforms(inside_to_canvas, own.transform);
    const BooleanOperand ops[] = {
        {paths_to_overlay_contours(own.subpaths, own_to_canvas),
         !own.rows.empty() && own.rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero},
        {paths_to_overlay_contours(moved_subpaths(clip_inside, invert_transform(own.transform)), own_to_canvas),
         rule ? FillRule::EvenOdd : FillRule::NonZero}};
    own.subpaths = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                  invert_transform(own_to_canvas));
    for (AppearanceItem& row : own.rows) row.fill_rule = 0;
    narrow_inner_clips(g->children, moved_subpaths(own.subpaths, own.transform), 0, inside_to_canvas, depth + 1);
  }
}

}  // namespace

bool Reader::apply_clips(std::vector<SvgItem>& items, const Style& s, const VectorTransform& own,
                         const VectorTransform& ctm, const std::vector<SubPath>& bbox, const std::string& name) {
  if (!s.clip_basic_shape.empty() && s.clip_path.empty() && !has_image(items)) {
    // The shape's reference box, named beside it: the element's own box by default; the
    // stroke's box for stroke-box (and the border and margin boxes, which an SVG element takes
    // as it); the nearest viewport for view-box.
    std::vector<SubPath> reference = bbox;
    const std::string_view text = s.clip_basic_shape;
    const std::size_t close = text.rfind(')'), open = text.find('(');
    const std::string_view after = close == std::string_view::npos ? std::string_view() : svg_trim(text.substr(close + 1));
    std::string_view before = open == std::string_view::npos ? std::string_view() : svg_trim(text.substr(0, open));
    if (const std::size_t space = before.rfind(' '); space != std::string_view::npos) before = svg_trim(before.substr(0, space));
    else before = {};
    const std::string_view box = after.empty() ? before : after;
    const auto b = geometry_bounds(bbox);
    if (box == "view-box") {
      reference = rect_clip(0, 0, viewport_w, viewport_h).subpaths;
    } else if ((box == "stroke-box" || box == "border-box" || box == "margin-box") && b &&
               s.stroke.kind != PaintSpec::Kind::None && s.stroke_width > 0) {
      const float half = s.stroke_width / 2;
      reference = rect_clip((*b)[0] - half, (*b)[1] - half, (*b)[2] - (*b)[0] + 2 * half, (*b)[3] - (*b)[1] + 2 * half).subpaths;
    }
    auto shape = basic_shape_clip(s.clip_basic_shape.substr(before.empty() ? 0 : text.find(before) + before.size()), reference);
    if (!shape) {
      ++counts.clips_dropped;
    } else if (shape->subpaths.empty()) {
      items.clear();
      return false;
    } else {
      SvgGroup group;
      group.name = name;
      shape->transform = own;
      group.clip = std::move(*shape);
      group.children = std::move(items);
      items.clear();
      items.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
    }
  }
  if (s.clip_path.empty() && s.mask.empty()) return true;
  // The mask inside, the clip path around it.
  bool mask_group = false;  // the mask became the clip object of a group around the items
  for (int pass = 0; pass < 2; ++pass) {
    const bool mask = pass == 0;
    const std::string& id = mask ? s.mask : s.clip_path;
    // A clip path's child gives its bare outline: a mask, like its paint, filter and opacity,
    // has no part in it (its own clip path still cuts it).
    if (id.empty() || (mask && in_clip)) continue;
    ClipResult clip = clip_shape(id, mask, ctm, &bbox);
    if (error) return false;
    if (clip.empty) {
      items.clear();
      return false;
    }
    // A mask's content may hold pictures (a mask of the mask drawn as pixels), and so may the
    // element's (a pattern holding images, a filter's result): those are in canvas pixels
    // already, as the drawing of the content and of the shade lays them.
    if (!clip.object && mask && !clip.mask_items.empty()) {
      if (masked_pixels(items, clip, ctm, invert_transform(own), bbox)) {
        if (items.empty()) return false;  // the mask region lies off the canvas: nothing shows
        continue;
      }
    }
    if (!clip.object) {
      if (!clip.refused) ++(mask ? counts.masks_dropped : counts.clips_dropped);
      continue;
    }
    // The items in a group with the clip path or mask as its clip object.
    const auto clipped_group = [&](std::vector<SvgItem> children) {
      if (!mask) {
        const VectorTransform to_canvas = compose_transforms(ctm, invert_transform(own));
        narrow_inner_clips(children, moved_subpaths(clip.object->subpaths, compose_transforms(own, clip.object->transform)),
                           clip.object->rows.front().fill_rule, to_canvas, 0);
      }
      SvgGroup group;
      group.name = name;
      group.clip = *clip.object;
      group.clip->transform = compose_transforms(own, group.clip->transform);
      group.clip_kind = mask ? SvgGroupClip::LuminanceMask : SvgGroupClip::ClipPath;
      group.children = std::move(children);
      return SvgItem{SvgItemKind::VectorGroup, std::move(group)};
    };
    if (has_image(items)) {
      // Pixels alone (a mask drawn into them, a filter's result) take the clip path or the
      // mask into their alpha.
      if (items.size() == 1 && items[0].kind == SvgItemKind::Image) {
        Style clip_only;
        (mask ? clip_only.mask : clip_only.clip_path) = id;
        if (!pixel_clips(std::get<SvgImage>(items[0].payload), clip_only, ctm, bbox)) {
          items.clear();
          return false;
        }
        continue;
      }
      // Pictures among shapes: each picture takes the clip path or mask into its alpha, and
      // each run of vector items between them goes into a group of its own with the clip, in
      // paint order. A clip path cuts every item alike, so this is its exact picture; a mask
      // with partial values fades overlapping items one by one, the nearest layers can hold.
      Style clip_only;
      (mask ? clip_only.mask : clip_only.clip_path) = id;
      std::vector<SvgItem> parts;
      std::vector<SvgItem> run;
      const auto end_run = [&] {
        if (run.empty()) return;
        parts.push_back(clipped_group(std::move(run)));
        run.clear();
      };
      for (SvgItem& item : items) {
        if (item.kind == SvgItemKind::Image) {
          end_run();
          if (!pixel_clips(std::get<SvgImage>(item.payload), clip_only, ctm, bbox)) continue;  // cut away whole
          if (error) return false;
          parts.push_back(std::move(item));
        } else if (item.kind == SvgItemKind::FolderGroup) {
          // A folder keeps its own layers: the clip cannot reach into them.
          end_run();
          ++counts.groups_split;
          parts.push_back(std::move(item));
        } else {
          run.push_back(std::move(item));
        }
      }
      end_run();
      if (mask) ++counts.groups_split;
      items = std::move(parts);
      if (items.empty()) return false;
      continue;
    }
    if (!mask && mask_group && items.size() == 1)
      if (auto* masked = std::get_if<SvgGroup>(&items[0].payload); masked && masked->clip) {
        // A group inside another's clip loses the outer clip when drawn, so the clip path
        // narrows the mask's own shape instead: the same picture, still one vector mask.
        SvgObject& shade = *masked->clip;
        const VectorTransform to_shade = compose_transforms(invert_transform(shade.transform), own);
        const VectorTransform shade_to_canvas = compose_transforms(compose_transforms(ctm, invert_transform(own)), shade.transform);
        const std::vector<SubPath> cut =
            moved_subpaths(moved_subpaths(clip.object->subpaths, clip.object->transform), to_shade);
        const BooleanOperand ops[] = {
            {paths_to_overlay_contours(shade.subpaths, shade_to_canvas),
             !shade.rows.empty() && shade.rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero},
            {paths_to_overlay_contours(cut, shade_to_canvas),
             clip.object->rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero}};
        shade.subpaths = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                        invert_transform(shade_to_canvas));
        for (AppearanceItem& row : shade.rows) row.fill_rule = 0;
        if (shade.subpaths.empty()) {
          items.clear();
          return false;
        }
        continue;
      }
    mask_group = mask;
    SvgItem group = clipped_group(std::move(items));
    items.clear();
    items.push_back(std::move(group));
  }
  return true;
}

// The opacity, clip path and mask of a filtered element, applied to the image its filter
// made; false when they hide it whole.
bool Reader::pixel_clips(SvgImage& image, const Style& s, const VectorTransform& ctm, const std::vector<SubPath>& bbox) {
  const std::array<std::int64_t, 4> region{image.x, image.y, image.x + std::int64_t(image.width),
                                           image.y + std::int64_t(image.height)};
  const auto apply = [&](const std::vector<SvgItem>& coverage, const VectorTransform& to_canvas, bool luminance) {
    SvgFilterPicture picture;
    if (!rasterize(coverage, to_canvas, region, &picture)) return;
    if (luminance) svg_filter_to_srgb(picture);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
      const float m = luminance ? 0.2125f * picture.rgba[i] + 0.7154f * picture.rgba[i + 1] + 0.0721f * picture.rgba[i + 2]
                                : picture.rgba[i + 3];
      image.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(image.pixels[i + 3] * std::clamp(m, 0.0f, 1.0f)));
    }
  };
  if (!s.clip_path.empty()) {
    ClipResult clip = clip_shape(s.clip_path, false, ctm, &bbox);
    if (clip.empty) return false;
    if (clip.object) apply({SvgItem{SvgItemKind::Path, std::move(*clip.object)}}, ctm, false);
  } else if (!s.clip_basic_shape.empty()) {
    if (auto shape = basic_shape_clip(s.clip_basic_shape, bbox)) {
      if (shape->subpaths.empty()) return false;
      apply({SvgItem{SvgItemKind::Path, std::move(*shape)}}, ctm, false);
    }
  }
  if (!s.mask.empty()) {
    ClipResult mask = clip_shape(s.mask, true, ctm, &bbox);
    if (mask.empty) return false;
    if (mask.object) {
      apply({SvgItem{SvgItemKind::Path, std::move(*mask.object)}}, ctm, true);
    } else if (!mask.mask_items.empty()) {
      // An alpha mask takes its content's coverage, a luminance mask its brightness; nothing
      // shows past the mask region.
      apply(mask.mask_items, compose_transforms(ctm, mask.space), !mask.alpha);
      const auto [x0, y0, x1, y1] = mask.region;
      apply({SvgItem{SvgItemKind::Path, rect_clip(x0, y0, x1 - x0, y1 - y0)}}, ctm, false);
    }
  }
  if (s.opacity < 1.0f)
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
      image.pixels[i] = static_cast<std::uint8_t>(std::lround(image.pixels[i] * s.opacity));
  return true;
}

// An image's clip path and mask measure its box: the viewport its x, y, width and height
// give, or where a size is left to the picture's own, the box the picture fills. A picture
// alone takes them into its alpha (a basic shape too); an SVG picture's artwork goes into a
// clipped group as any group's does.
bool Reader::image_clips(const pugi::xml_node& node, const Style& s, const VectorTransform& own,
                         const VectorTransform& parent_ctm, std::vector<SvgItem>& items) {
  const VectorTransform ctm = compose_transforms(parent_ctm, own);
  const auto [x, y, w, h] = image_box(node, 0, 0);
  std::vector<SubPath> bbox;
  if (w > 0 && h > 0) {
    bbox = rect_clip(x, y, w, h).subpaths;
  } else {
    auto b = geometry_bounds(box_geometry(items, invert_transform(own)));
    widen_by_pictures(items, invert_transform(ctm), b);
    if (b) bbox = rect_clip((*b)[0], (*b)[1], (*b)[2] - (*b)[0], (*b)[3] - (*b)[1]).subpaths;
  }
  if (items.size() == 1 && items[0].kind == SvgItemKind::Image) {
    Style cut = s;
    cut.opacity = 1;  // already in the pixels
    return pixel_clips(std::get<SvgImage>(items[0].payload), cut, ctm, bbox);
  }
  const char* id = node.attribute("id").value();
  return apply_clips(items, s, own, ctm, bbox, *id ? id : "Image");
}

// An element under a mask the model cannot hold (several shapes, paints of their own, an
// alpha mask), drawn with the mask applied into an image in its place.
bool Reader::masked_pixels(std::vector<SvgItem>& items, const ClipResult& mask, const VectorTransform& ctm,
                           const VectorTransform& to_element, const std::vector<SubPath>& bbox) {
  // The mask region, in canvas pixels.
  (void)bbox;
  const auto& r = mask.region;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{r[0], r[1]}, VectorPoint{r[2], r[1]}, VectorPoint{r[0], r[3]}, VectorPoint{r[2], r[3]}}) {
    const VectorPoint q = apply_transform(ctm, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor(x0), canvas_w), canvas_pixel(std::floor(y0), canvas_h), canvas_pixel(std::ceil(x1), canvas_w),
      canvas_pixel(std::ceil(y1), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) {
    items.clear();
    return true;
  }
  // The element's blend mode mixes the masked picture with what lies below (drawn into it,
  // onto nothing, it changes nothing).
  BlendMode blend = BlendMode::Normal;
  for (const SvgItem& item : items) {
    const BlendMode own = std::visit([](const auto& payload) { return payload.blend; }, item.payload);
    if (own != BlendMode::Normal) blend = own;
  }
  SvgFilterPicture content, shade;
  auto image = rasterize(items, compose_transforms(ctm, to_element), region, &content);
  if (!image || !rasterize(mask.mask_items, compose_transforms(ctm, mask.space), region, &shade)) return false;
  svg_filter_to_srgb(shade);
  // A region turned or skewed with the element is a parallelogram on the canvas: what lies
  // beyond its edges inside the box around it is cut too.
  if (std::fabs(ctm[1]) > 1e-6f || std::fabs(ctm[2]) > 1e-6f) {
    const VectorTransform back = invert_transform(ctm);
    for (std::uint32_t y = 0; y < shade.height; ++y)
      for (std::uint32_t x = 0; x < shade.width; ++x) {
        const VectorPoint q = apply_transform(back, {float(region[0] + x) + 0.5f, float(region[1] + y) + 0.5f});
        if (!(q[0] >= r[0] && q[0] < r[2] && q[1] >= r[1] && q[1] < r[3]))
          std::fill_n(&shade.rgba[(std::size_t(y) * shade.width + x) * 4], 4, 0.0f);
      }
  }
  for (std::size_t i = 0; i < content.rgba.size(); i += 4) {
    const float a = shade.rgba[i + 3];
    // Luminance of the straight colour times its alpha is the premultiplied luminance.
    const float m = mask.alpha ? a : 0.2125f * shade.rgba[i] + 0.7154f * shade.rgba[i + 1] + 0.0721f * shade.rgba[i + 2];
    for (int k = 0; k < 4; ++k) content.rgba[i + k] *= std::clamp(m, 0.0f, 1.0f);
  }
  image->pixels = svg_picture_bytes(content, true);
  image->blend = blend;
  image_bytes += image->pixels.size();
  ++counts.masks_flattened;
  items.clear();
  items.push_back(SvgItem{SvgItemKind::Image, std::move(*image)});
  return true;
}

}  // namespace quoril::svg_read
