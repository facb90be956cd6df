// Text: text, tspan, textPath and flowed text laid out with the installed fonts into glyph
// outlines.
#include "io/svg/svg_reader_inside.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "text/color_glyph.h"
#include "text/face_metrics.h"
#include "text/glyph_outline.h"
#include "text/text_layout.h"

extern "C" {
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp, int req_comp);
void stbi_image_free(void* retval_from_stbi_load);
int stbi_info_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp);
}

namespace quoril::svg_read {

namespace {

// A list attribute of lengths (x, y, dx, dy) or numbers (rotate).
std::vector<float> text_list(const pugi::xml_node& n, const char* attr, float percent_of, bool lengths) {
  std::vector<float> out;
  const std::string_view v = n.attribute(attr).value();
  std::size_t p = 0;
  while (p < v.size() && out.size() < 100'000) {
    while (p < v.size() && (v[p] == ' ' || v[p] == ',' || v[p] == '\t' || v[p] == '\n' || v[p] == '\r')) ++p;
    std::size_t e = p;
    while (e < v.size() && v[e] != ' ' && v[e] != ',' && v[e] != '\t' && v[e] != '\n' && v[e] != '\r') ++e;
    if (e == p) break;
    const std::string_view word = v.substr(p, e - p);
    std::optional<float> f;
    if (lengths) f = svg_parse_length(word, percent_of);
    else {
      // A list of numbers: a word with a unit makes the whole list invalid.
      std::size_t q = 0;
      f = svg_read_number(word, q);
      if (f && q != word.size()) return {};
    }
    if (!f) break;
    out.push_back(*f);
    p = e;
  }
  return out;
}

constexpr std::uint32_t kOs2 = std::uint32_t('O') << 24 | std::uint32_t('S') << 16 | std::uint32_t('/') << 8 | '2';

// How far a face puts its superscripts above the baseline, or its subscripts below it, in
// ems: OS/2's ySuperscriptYOffset or ySubscriptYOffset, as the face's maker set them. A face
// without them, or with none or one past its em, raises by a third and lowers by a fifth.
float script_offset_em(const LoadedFont* face, bool super) {
  if (face && face->units_per_em) {
    const std::vector<std::uint8_t> os2 = face->table(kOs2);
    const std::size_t at = super ? 24 : 16;
    if (os2.size() >= at + 2)
      if (const auto offset = static_cast<std::int16_t>(os2[at] << 8 | os2[at + 1]); offset > 0 && offset <= face->units_per_em)
        return float(offset) / face->units_per_em;
  }
  return super ? 1.0f / 3 : 1.0f / 5;
}

// The text content of an element and all below it.
void text_content(const pugi::xml_node& n, std::string& out, int level) {
  for (pugi::xml_node c : n.children()) {
    if (out.size() > (1u << 20)) return;
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    else if (c.type() == pugi::node_element && level < 32) text_content(c, out, level + 1);
  }
}

// A point and direction along a flattened path, by distance.
struct PathSampler {
  std::vector<VectorPoint> points;
  std::vector<float> lengths;  // cumulative
  float total() const { return lengths.empty() ? 0.0f : lengths.back(); }
  std::optional<std::pair<VectorPoint, float>> at(float d) const {
    if (points.size() < 2 || d < 0 || d > total()) return std::nullopt;
    const std::size_t i = std::min<std::size_t>(
        std::size_t(std::upper_bound(lengths.begin(), lengths.end(), d) - lengths.begin()), points.size() - 1);
    const std::size_t k = std::max<std::size_t>(i, 1);
    const VectorPoint a = points[k - 1], b = points[k];
    const float seg = lengths[k] - lengths[k - 1];
    const float t = seg > 0 ? (d - lengths[k - 1]) / seg : 0.0f;
    return std::pair{VectorPoint{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}, std::atan2(b[1] - a[1], b[0] - a[0])};
  }
  // The same path run from its end back to its start.
  void reverse() {
    std::reverse(points.begin(), points.end());
    const float length = total();
    std::vector<float> back(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) back[i] = length - lengths[lengths.size() - 1 - i];
    lengths = std::move(back);
  }
};

// Text runs on from one sub-path to the next: a move between them adds no length.
PathSampler sample_path(const std::vector<SubPath>& geometry, const VectorTransform& t) {
  PathSampler out;
  const auto add = [&](VectorPoint p, bool jump = false) {
    p = apply_transform(t, p);
    if (jump && !out.points.empty()) {
      if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
      out.lengths.push_back(out.lengths.back());
    } else if (!out.points.empty()) {
      const VectorPoint q = out.points.back();
      const float step = std::hypot(p[0] - q[0], p[1] - q[1]);
      if (!(step > 0)) return;
      out.lengths.push_back(out.lengths.back() + step);
    } else {
      out.lengths.push_back(0);
    }
    out.points.push_back(p);
  };
  for (const SubPath& sp : geometry) {
    const std::size_t n = sp.anchors.size();
    if (n == 0) continue;
    if ((n < 2 && !sp.closed) || out.points.size() >= 200'000) continue;
    add(sp.anchors[0].pos, true);
    const std::size_t segments = sp.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments && out.points.size() < 200'000; ++i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      for (int k = 1; k <= 64; ++k) {
        const float u = float(k) / 64, v = 1 - u;
        add({v * v * v * a.pos[0] + 3 * v * v * u * a.out_handle[0] + 3 * v * u * u * b.in_handle[0] + u * u * u * b.pos[0],
             v * v * v * a.pos[1] + 3 * v * v * u * a.out_handle[1] + 3 * v * u * u * b.in_handle[1] + u * u * u * b.pos[1]});
      }
    }
  }
  return out;
}

// A glyph stretched onto a path: a point at distance s along the path and v across it (down
// from the baseline) goes to the path's point at s, moved v along the path's normal there.
// The glyph keeps to the sub-path its middle stands on, running straight on past its ends.
// Across a flattened curve the normal turns smoothly from one flat piece to the next, so a
// bent outline keeps no kinks of the flattening; at a real corner it turns at once.
class PathBend {
 public:
  PathBend(const PathSampler& path, float middle) : path_(path) {
    const std::vector<float>& at = path.lengths;
    // A move between sub-paths shows as a step that adds no length.
    const std::size_t k = std::min<std::size_t>(
        std::size_t(std::upper_bound(at.begin(), at.end(), middle) - at.begin()), at.size() - 1);
    first_ = std::max<std::size_t>(k, 1) - 1, last_ = std::max<std::size_t>(k, 1);
    while (first_ > 0 && at[first_] > at[first_ - 1]) --first_;
    while (last_ + 1 < at.size() && at[last_ + 1] > at[last_]) ++last_;
  }
  // A sub-path without length has no direction to bend along.
  bool usable() const { return path_.lengths[last_] > path_.lengths[first_]; }

  // The point a glyph point (s along, v across) goes to, and the map's derivatives by s and v.
  struct Mapped {
    VectorPoint at, by_s, by_v;
  };
  Mapped map(float s, float v) const {
    const std::vector<float>& at = path_.lengths;
    const std::vector<VectorPoint>& pt = path_.points;
    std::size_t k = first_ + 1;
    if (s >= at[last_]) k = last_;
    else if (s > at[first_])
      k = std::clamp<std::size_t>(std::size_t(std::upper_bound(at.begin() + first_ + 1, at.begin() + last_ + 1, s) -
                                              at.begin()),
                                  first_ + 1, last_);
    const float seg = at[k] - at[k - 1];
    const VectorPoint dir{(pt[k][0] - pt[k - 1][0]) / seg, (pt[k][1] - pt[k - 1][1]) / seg};
    const VectorPoint base{pt[k - 1][0] + dir[0] * (s - at[k - 1]), pt[k - 1][1] + dir[1] * (s - at[k - 1])};
    float angle = std::atan2(dir[1], dir[0]), turn = 0;
    // Between the middles of two flat pieces of one curve the direction turns evenly.
    const float middle = (at[k - 1] + at[k]) / 2;
    const std::size_t j = s < middle ? k - 1 : k + 1;
    if (s > at[first_] && s < at[last_] && j > first_ && j <= last_) {
      const float other = std::atan2(pt[j][1] - pt[j - 1][1], pt[j][0] - pt[j - 1][0]);
      const float step = std::remainder(other - angle, 2 * std::numbers::pi_v<float>);
      const float span = (at[j - 1] + at[j]) / 2 - middle;
      if (std::fabs(step) < kSmoothTurn && span != 0) {
        turn = step / span;
        angle += turn * (s - middle);
      }
    }
    const float cs = std::cos(angle), sn = std::sin(angle);
    return {{base[0] - sn * v, base[1] + cs * v}, {dir[0] - cs * v * turn, dir[1] - sn * v * turn}, {-sn, cs}};
  }

  // One glyph contour, its points given in the glyph's frame along the path (x from `along`, y
  // across), bent onto the path. Each cubic is cut until the bent one keeps within `tolerance`
  // of the true bent curve; each piece leaves its ends along the bent curve's tangents.
  // Returns the number of curve pieces made.
  std::size_t bend(SubPath& sp, const VectorTransform& frame, float along, float tolerance) const {
    const std::size_t n = sp.anchors.size();
    if (n == 0) return 0;
    const auto local = [&](VectorPoint q) {
      q = apply_transform(frame, q);
      return VectorPoint{q[0] + along, q[1]};
    };
    std::vector<Anchor> out;
    std::size_t pieces = 0;
    const VectorPoint start = local(sp.anchors[0].pos);
    const VectorPoint first = map(start[0], start[1]).at;
    out.push_back({first, first, first});
    const std::size_t segments = sp.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      std::array<VectorPoint, 4> c{local(a.pos), local(a.out_handle), local(b.in_handle), local(b.pos)};
      // A straight piece takes its handles at its thirds, so that it bends as a curve.
      if (a.out_handle == a.pos && b.in_handle == b.pos)
        for (int e = 0; e < 2; ++e)
          c[std::size_t(1 + e)] = {c[0][0] + (c[3][0] - c[0][0]) * float(1 + e) / 3, c[0][1] + (c[3][1] - c[0][1]) * float(1 + e) / 3};
      cut(c, tolerance, 0, out, pieces);
    }
    if (sp.closed && out.size() > 1) {
      // The last piece ends where the contour began.
      out.front().in_handle = out.back().in_handle;
      out.pop_back();
    }
    sp.anchors = std::move(out);
    return pieces;
  }

 private:
  static constexpr float kSmoothTurn = 0.35f;  // radians: a sharper turn is a corner of the path
  static constexpr int kDepthMax = 10;

  static VectorPoint on_cubic(const std::array<VectorPoint, 4>& c, float t) {
    const float u = 1 - t;
    return {u * u * u * c[0][0] + 3 * u * u * t * c[1][0] + 3 * u * t * t * c[2][0] + t * t * t * c[3][0],
            u * u * u * c[0][1] + 3 * u * u * t * c[1][1] + 3 * u * t * t * c[2][1] + t * t * t * c[3][1]};
  }

  void cut(const std::array<VectorPoint, 4>& c, float tolerance, int depth, std::vector<Anchor>& out,
           std::size_t& pieces) const {
    const Mapped m0 = map(c[0][0], c[0][1]), m3 = map(c[3][0], c[3][1]);
    const auto along_tangent = [](const Mapped& m, VectorPoint from, VectorPoint to) {
      const float ds = to[0] - from[0], dv = to[1] - from[1];
      return VectorPoint{m.at[0] + m.by_s[0] * ds + m.by_v[0] * dv, m.at[1] + m.by_s[1] * ds + m.by_v[1] * dv};
    };
    const std::array<VectorPoint, 4> bent{m0.at, along_tangent(m0, c[0], c[1]), along_tangent(m3, c[3], c[2]), m3.at};
    bool close = true;
    for (float t : {0.25f, 0.5f, 0.75f}) {
      const VectorPoint want = [&] {
        const VectorPoint q = on_cubic(c, t);
        return map(q[0], q[1]).at;
      }();
      const VectorPoint got = on_cubic(bent, t);
      if (!(std::hypot(want[0] - got[0], want[1] - got[1]) <= tolerance)) close = false;
    }
    if (!close && depth < kDepthMax) {
      // Halved where it stands (de Casteljau).
      const auto mid = [](VectorPoint p, VectorPoint q) { return VectorPoint{(p[0] + q[0]) / 2, (p[1] + q[1]) / 2}; };
      const VectorPoint ab = mid(c[0], c[1]), bc = mid(c[1], c[2]), cd = mid(c[2], c[3]);
      const VectorPoint abc = mid(ab, bc), bcd = mid(bc, cd), centre = mid(abc, bcd);
      cut({c[0], ab, abc, centre}, tolerance, depth + 1, out, pieces);
      cut({centre, bcd, cd, c[3]}, tolerance, depth + 1, out, pieces);
      return;
    }
    out.back().out_handle = bent[1];
    out.push_back({bent[3], bent[2], bent[3]});
    ++pieces;
  }

  const PathSampler& path_;
  std::size_t first_ = 0, last_ = 0;
};

std::int16_t be16(const std::vector<std::uint8_t>& t, std::size_t at) {
  return at + 1 < t.size() ? std::int16_t((t[at] << 8) | t[at + 1]) : 0;
}

// Text is laid out with installed fonts (fallback faces for characters a font lacks) and
// comes in as glyph outlines: one path object per run of characters in one style, in a
// group named after the element. Per-character positions, rotations, spacing, baseline
// shifts, decorations, textLength and text on a path are applied to the glyphs. Without any
// usable font the element is left out and the notes say so.

// A property of a flowed text's part as its style attribute or a presentation attribute gives
// it, from the part up to the flow root; empty when none does.
std::string flow_property(pugi::xml_node part, const pugi::xml_node& root, std::string_view name) {
  for (; part; part = part.parent()) {
    if (const auto value = svg_style_value(part.attribute("style").value(), name)) return std::string(*value);
    if (const pugi::xml_attribute a = part.attribute(std::string(name).c_str())) return a.value();
    if (part == root) break;
  }
  return {};
}

// The words of a flowed paragraph, runs of white space made one space.
std::string flow_words(const pugi::xml_node& paragraph) {
  std::string out;
  bool space = true;
  for (pugi::xml_node n = paragraph.first_child(); n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      for (const char c : std::string_view(n.value())) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && space) continue;
        out += blank ? ' ' : c;
        space = blank;
      }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != paragraph && !n.next_sibling()) n = n.parent();
    if (!n || n == paragraph) break;
    n = n.next_sibling();
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Flowed text as older Inkscape wrote a text box (a flow root of paragraphs over a flow
// region): each paragraph wrapped into the region's first rectangle as Inkscape wraps it,
// lines from the top at the paragraph's line height, those past the rectangle's foot left
// out, then read as a text of one line a tspan.
std::vector<SvgItem> Reader::flowed_text(const pugi::xml_node& node, const Style& parent, const VectorTransform& own,
                                         const VectorTransform& ctm) {
  // The region's first shape; a shape other than a rectangle is taken by its box.
  std::optional<std::array<float, 4>> box;
  for (pugi::xml_node region : node.children())
    if (local_name(region) == "flowRegion") {
      for (pugi::xml_node shape : region.children())
        if (kShapeNames.contains(local_name(shape)) && !shape.attribute("transform")) {
          std::uint64_t budget = std::min<std::uint64_t>(commands_left, 100'000);
          box = geometry_bounds(shape_geometry(shape, local_name(shape), budget, viewport_w, viewport_h));
          break;
        }
      break;
    }
  if (!box) return {};
  const float left = (*box)[0], top = (*box)[1], width = (*box)[2] - left, height = (*box)[3] - top;
  if (!(width > 0) || !(height > 0) || !std::isfinite(left) || !std::isfinite(top)) return {};
  pugi::xml_document synthetic;
  pugi::xml_node lines_text = synthetic.append_child("text");
  for (const pugi::xml_attribute a : node.attributes())
    if (std::string_view(a.name()) != "id" && std::string_view(a.name()) != "transform")
      lines_text.append_attribute(a.name()) = a.value();
  lines_text.append_attribute("xml:space") = "preserve";
  const Style root = computed(lines_text, parent);
  std::vector<pugi::xml_node> paragraphs;
  for (pugi::xml_node child : node.children()) {
    if (local_name(child) == "flowPara") paragraphs.push_back(child);
    if (local_name(child) != "flowDiv") continue;
    // A division of paragraphs, or one paragraph itself.
    const std::size_t before = paragraphs.size();
    for (pugi::xml_node para : child.children())
      if (local_name(para) == "flowPara") paragraphs.push_back(para);
    if (paragraphs.size() == before) paragraphs.push_back(child);
  }
  std::optional<float> baseline;
  for (const pugi::xml_node& para : paragraphs) {
    const Style ps = computed(para, root);
    const SharedFontFace face = text_face(ps);
    if (!face || face->units_per_em == 0 || face->ascender - face->descender <= 0) continue;
    const float em = ps.font_size;
    const float ascent = em * float(face->ascender) / float(face->units_per_em);
    // Inkscape's own default spacing is 1.25; a percentage or a bare number scales the size.
    const std::string spacing = flow_property(para, node, "line-height");
    float line = 1.25f * em;
    if (!spacing.empty() && spacing != "normal") {
      std::size_t used = 0;
      if (const auto v = svg_read_number(spacing, used))
        line = spacing.substr(used).starts_with("%") ? *v / 100.0f * em
               : used == spacing.size()                ? *v * em
                                                       : svg_parse_length(spacing).value_or(line);
    }
    // An empty paragraph takes no line, as Inkscape draws it.
    const std::string words = flow_words(para);
    if (words.empty()) continue;
    std::vector<std::string_view> lines;
    {
      TextLayoutParams params;
      params.box_width = width;
      const auto laid = layout_text_run(words, face, em * float(face->ascender - face->descender) / float(face->units_per_em), params);
      if (!laid) continue;
      for (const TextLine& l : laid->lines) {
        std::string_view piece = std::string_view(words).substr(l.text_start, l.text_length);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        lines.push_back(piece);
      }
    }
    const std::string align = flow_property(para, node, "text-align");
    const char* anchor = align == "center" ? "middle" : align == "end" || align == "right" ? "end" : "start";
    const float x = align == "center" ? left + width / 2 : std::string_view(anchor) == "end" ? left + width : left;
    for (const std::string_view piece : lines) {
      const float y = baseline ? *baseline + line : top + ascent;
      if (y - ascent + std::max(line, ascent) > top + height + 0.5f) return text(lines_text, root, own, ctm);
      baseline = y;
      pugi::xml_node span = lines_text.append_child("tspan");
      span.append_attribute("x") = x;
      span.append_attribute("y") = y;
      std::string style = para.attribute("style").value();
      span.append_attribute("style") = (style + (style.empty() ? "" : ";") + "text-anchor:" + anchor).c_str();
      span.append_child(pugi::node_pcdata).set_value(std::string(piece).c_str());
    }
  }
  return text(lines_text, root, own, ctm);
}

namespace {

// A text-decoration-thickness in lower case: auto or from-font (the face's own, as {-1, -1}),
// a length in px ({px, -1}) or a percentage of the em ({-1, share}); none when invalid or
// negative.
std::optional<std::pair<float, float>> decoration_thickness(std::string_view word) {
  if (word == "auto" || word == "from-font") return std::pair{-1.0f, -1.0f};
  if (word.ends_with('%')) {
    const auto share = svg_parse_number_value(word.substr(0, word.size() - 1));
    if (share && *share >= 0 && std::isfinite(*share)) return std::pair{-1.0f, *share / 100};
    return std::nullopt;
  }
  // A bare number is no length here, as CSS has it, unless it is 0.
  if (!word.empty() && (std::isalpha(static_cast<unsigned char>(word.back())) || svg_parse_number_value(word) == 0.0f))
    if (const auto px = svg_parse_length(word); px && *px >= 0 && std::isfinite(*px)) return std::pair{*px, -1.0f};
  return std::nullopt;
}

// What a text-decoration value names: the lines (1 underline, 2 overline, 4 line-through),
// and the colour and thickness the shorthand may give beside them with a line style. A list
// of words split by white space; any other word (a comma, lines run together), a line, blink
// or thickness named twice, or none beside a line makes the whole value invalid, and leaves
// the lines before it.
std::optional<SvgDecoration> decoration_parts(std::string_view value) {
  SvgDecoration out;
  std::uint8_t named = 0;  // named: the lines, blink (8) and none (16) met so far
  bool thick = false, coloured = false;
  std::size_t p = 0;
  while (p < value.size()) {
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t' || value[p] == '\n' || value[p] == '\r')) ++p;
    std::size_t e = p;
    // A colour function keeps its spaces and commas within its brackets.
    for (int depth = 0; e < value.size() && (depth > 0 || (value[e] != ' ' && value[e] != '\t' && value[e] != '\n' && value[e] != '\r')); ++e)
      depth += value[e] == '(' ? 1 : value[e] == ')' ? -1 : 0;
    if (e == p) break;
    // Keywords and colours match in any ASCII case.
    const std::string word = svg_ascii_lower(value.substr(p, e - p));
    p = e;
    const std::uint8_t line = word == "underline"      ? 1
                              : word == "overline"     ? 2
                              : word == "line-through" ? 4
                              : word == "blink"        ? 8
                              : word == "none"         ? 16
                                                       : 0;
    if (line) {
      if (named & line) return std::nullopt;
      named |= line;
      out.lines |= line & 7;
    } else if (word == "solid" || word == "double" || word == "dotted" || word == "dashed" || word == "wavy") {
    } else if (word == "currentcolor") {
      coloured = true;
    } else if (const auto colour = svg_parse_color(word)) {
      // The first colour given paints the lines.
      if (!coloured) out.color = *colour;
      coloured = true;
    } else if (const auto thickness = decoration_thickness(word); thickness && !thick) {
      thick = true;
      out.thickness = thickness->first, out.thickness_em = thickness->second;
    } else {
      return std::nullopt;
    }
  }
  if ((named & 16) && (named & 15)) return std::nullopt;
  return out;
}

// Characters that stand upright in a vertical line of mixed orientation: the East Asian
// scripts, their symbols and punctuation (vertical forms come from the font), and the symbols
// that read the same from any side (the signs of Latin-1, letterlike and number forms, the
// circled and enclosed numbers, shapes, dingbats, emoji); everything else lies on its side.
// Blocks as the Unicode vertical orientation data gives them, in ascending order.
bool upright_in_column(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kUpright[] = {
      {0x00A7, 0x00A7},   {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x00B1, 0x00B1},   {0x00BC, 0x00BE},
      {0x00D7, 0x00D7},   {0x00F7, 0x00F7},   {0x02EA, 0x02EB},   {0x1100, 0x11FF},   {0x1401, 0x167F},
      {0x18B0, 0x18FF},   {0x2016, 0x2016},   {0x2020, 0x2021},   {0x2030, 0x2031},   {0x203B, 0x203C},
      {0x2042, 0x2042},   {0x2047, 0x2049},   {0x2051, 0x2051},   {0x2100, 0x2101},   {0x2103, 0x2109},
      {0x210F, 0x210F},   {0x2113, 0x2114},   {0x2116, 0x2117},   {0x211E, 0x2123},   {0x2125, 0x2125},
      {0x2127, 0x2127},   {0x2129, 0x2129},   {0x212E, 0x212E},   {0x2135, 0x213F},   {0x2145, 0x214A},
      {0x214C, 0x214D},   {0x214F, 0x2189},   {0x218C, 0x218F},   {0x221E, 0x221E},   {0x2234, 0x2235},
      {0x2300, 0x2307},   {0x230C, 0x231F},   {0x2324, 0x2328},   {0x232B, 0x232B},   {0x237D, 0x239A},
      {0x23BE, 0x23CD},   {0x23CF, 0x23CF},   {0x23D1, 0x23DB},   {0x23E2, 0x2422},   {0x2424, 0x24FF},
      {0x25A0, 0x2619},   {0x2620, 0x2767},   {0x2776, 0x2793},   {0x2B12, 0x2B2F},   {0x2B50, 0x2B59},
      {0x2BB8, 0x2BD1},   {0x2BD3, 0x2BEB},   {0x2BF0, 0x2BFF},   {0x2E50, 0x2E51},   {0x2E80, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7FF},   {0xE000, 0xFAFF},   {0xFE10, 0xFE1F},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE7},   {0x13000, 0x1345F}, {0x14400, 0x1467F}, {0x16FE0, 0x18D8F},
      {0x1AFF0, 0x1B2FF}, {0x1D000, 0x1D1FF}, {0x1D2E0, 0x1D37F}, {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
      {0xF0000, 0x10FFFD}};
  const auto* at = std::upper_bound(std::begin(kUpright), std::end(kUpright), c,
                                    [](char32_t v, const auto& range) { return v < range.first; });
  return at != std::begin(kUpright) && c <= (at - 1)->second;
}

// Scripts whose letters join one to the next within a word (Arabic and its presentation
// forms, Syriac, N'Ko, Mandaic, Mongolian).
bool cursive_script(char32_t c) {
  return (c >= 0x0600 && c <= 0x077F) || (c >= 0x07C0 && c <= 0x07FF) || (c >= 0x0840 && c <= 0x085F) ||
         (c >= 0x0860 && c <= 0x08FF) || (c >= 0x1800 && c <= 0x18AF) || (c >= 0xFB50 && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

// The characters that separate words, which word-spacing widens: the space, the no-break
// space, and the word spaces and dividers of Ethiopic, Aegean, Ugaritic and Phoenician. The
// fixed-width spaces (the ideographic one, the em and en spaces) are not among them.
bool word_separator(std::string_view utf8) {
  if (utf8 == " ") return true;
  const char32_t c = decode_utf8_at(utf8, 0).c;
  return c == 0x00A0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F || c == 0x1091F;
}

// Characters that join the emoji before them into one: the zero width joiner, variation
// selectors, skin tones, tags and the keycap.
bool joins_emoji(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0020 && c <= 0xE007F) || c == 0x20E3;
}

// Characters drawn as emoji unless text is asked for (Unicode's Emoji_Presentation): the
// pictographs that are emoji by default and the older symbols that are too (a watch, a
// lightning bolt, a check mark). The rest a colour emoji font also holds are text first: digits,
// a heart, a copyright sign, and pictographs such as a thermometer, a white flag or a squared
// letter A. The blocks of later pictographs hold emoji only, so those still to come are too.
bool emoji_by_default(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
      {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
      {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
      {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
      {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
      {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
      {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
      {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
      {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
      {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
      {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
      {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
      {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
      {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}};
  return std::ranges::any_of(kRanges, [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Whether `c` goes on the typographic character `before` starts or goes on: a combining mark,
// a joiner, variation selector, skin tone or tag, or what follows a joiner.
bool continues_character(char32_t before, char32_t c) {
  if (before == 0) return false;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return joins_emoji(c) || before == 0x200D;
  }
}

// Synthesized small capitals stand at this share of the font size.
constexpr float kSmallCapsScale = 0.7f;
// The largest font size text is laid out at, in user units: a face's metrics in its own
// units times this stay well within a float.
constexpr float kSvgFontSizeMax = 1e30f;

// The capital a lower-case letter takes as a small capital (Latin, Greek and Cyrillic); any
// other character is its own.
char32_t small_capital(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// True for a capital that small_capital() gives for a lower-case letter.
bool is_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x178 ||
         (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x400 && c <= 0x42F);
}

// True when the face's substitutions hold the feature (smcp: small capitals of its own for
// lower-case letters, c2sc: for capitals).
bool has_feature(const SharedFontFace& face, const char (&tag)[5]) {
  if (!face) return false;
  const std::vector<std::uint8_t> gsub = face->table(font_tag('G', 'S', 'U', 'B'));
  if (gsub.size() < 10) return false;
  const std::size_t list = std::uint16_t(be16(gsub, 6));
  if (list + 2 > gsub.size()) return false;
  const std::size_t count = std::uint16_t(be16(gsub, list));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = list + 2 + i * 6;
    if (at + 4 > gsub.size()) return false;
    if (std::memcmp(&gsub[at], tag, 4) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<SvgDecoration> svg_text_decoration(std::string_view value) { return decoration_parts(value); }

std::optional<std::uint8_t> svg_text_decoration_lines(std::string_view value) {
  if (const auto parts = decoration_parts(value)) return parts->lines;
  return std::nullopt;
}

std::optional<std::pair<float, float>> svg_text_decoration_thickness(std::string_view value) {
  return decoration_thickness(svg_ascii_lower(svg_trim(value)));
}

std::vector<SvgItem> Reader::text(const pugi::xml_node& node, const Style& s, const VectorTransform& own,
                                  const VectorTransform& ctm) {
  struct Char {
    std::string utf8;
    std::size_t style = 0;
    std::optional<float> x, y, rotate;
    float dx = 0, dy = 0;
    int path = -1;  // the textPath it lies on
    bool kept = false;  // kept white space, which no run of spaces around it takes in
  };
  struct TextStyle {
    Style style;
    float shift = 0;            // baseline shift, up positive, px
    float own_shift = 0;        // the element's own baseline-shift, which inherit takes
    std::uint8_t decoration = 0;  // 1 underline, 2 overline, 4 line-through
    // Per line (under, over, through): the element that declared it, whose font places it
    // and whose paint draws it.
    std::array<std::size_t, 3> line_owner{};
    std::size_t bidi_owner = SIZE_MAX;  // the nearest element at or above with a unicode-bidi
    std::size_t bidi_parent = SIZE_MAX;  // for such an element's own style: the owner above it
    std::size_t effect_owner = SIZE_MAX;  // the nearest inner element at or above with a filter, clip, mask or opacity
    float part_opacity = 1;  // the inner elements' opacities down to here, the text's own apart
    std::string language;  // the nearest xml:lang or lang, which picks the faces' forms for it
  };
  struct TextPathInfo {
    PathSampler sampler;
    float start = 0;
    bool stretch = false;  // glyph outlines bend with the path instead of turning whole
  };
  std::vector<Char> chars;
  std::vector<TextStyle> styles;
  std::vector<TextPathInfo> paths;
  struct Lists {
    std::size_t first = 0;
    std::vector<float> x, y, dx, dy, rotate;
  };
  std::vector<Lists> open;
  // textLength on a tspan or textPath: its characters, the length and whether glyphs stretch.
  struct Fitted {
    std::size_t first = 0, last = 0;
    float length = 0;
    bool glyphs = false;
  };
  std::vector<Fitted> fitted;  // inner elements first
  const bool vertical = s.vertical;
  // The style of a small-caps style's shrunk letters: its own where its face has small
  // capitals of every kind asked for or where none may be made up (the letters then stay as
  // they are), else the same style at the size synthesized capitals take.
  std::map<std::size_t, std::size_t> small_caps_styles;
  const auto small_caps_style = [&](std::size_t style) {
    if (const auto it = small_caps_styles.find(style); it != small_caps_styles.end()) return it->second;
    const Style& st = styles[style].style;
    const SharedFontFace face = text_face(st);
    if (!(st.font_synthesis & 4) ||
        ((!st.small_caps || has_feature(face, "smcp")) && (!st.capitals_small || has_feature(face, "c2sc"))))
      return small_caps_styles.emplace(style, style).first->second;
    TextStyle smaller = styles[style];
    smaller.style.font_size *= kSmallCapsScale;
    styles.push_back(std::move(smaller));
    return small_caps_styles.emplace(style, styles.size() - 1).first->second;
  };
  bool space_before = true;  // leading white space is dropped, runs of it become one space
  const auto add_text = [&](std::string_view t, std::size_t style, Style::Spaces spaces, int path) {
    using Spaces = Style::Spaces;
    for (std::size_t i = 0; i < t.size();) {
      const Utf8Decoded d = decode_utf8_at(t, i);
      std::string_view piece = t.substr(i, std::max<std::size_t>(d.len, 1));
      i += std::max<std::size_t>(d.len, 1);
      const bool line_break = piece == "\n" || piece == "\r";
      bool kept = false;
      if (spaces == Spaces::Discard && (line_break || piece == "\t" || piece == " ")) continue;
      if (spaces == Spaces::Keep) {
        if (line_break || piece == "\t") piece = " ";
        kept = piece == " ";
        // Kept text ends a run of white space only where it ends in a space itself: a space
        // of the text around it after a kept letter still stands.
        space_before = piece == " ";
      } else if (spaces == Spaces::KeepBreaks && line_break) {
        // A kept line break stands as a space on the one line a text has, and takes in the
        // collapsed spaces on both sides of it.
        if (!chars.empty() && chars.back().utf8 == " " && !chars.back().kept && space_before) chars.pop_back();
        piece = " ";
        kept = true;
        space_before = true;
      } else {
        if (line_break) continue;
        if (piece == "\t" || piece == " ") {
          if (space_before) continue;
          space_before = true;
          piece = " ";
        } else {
          space_before = false;
        }
      }
      // Small caps: a lower-case letter drawn as its capital at a smaller size, and with
      // all-small-caps or unicase a capital drawn at that size too.
      std::size_t char_style = style;
      std::string capital;
      // Copied: small_caps_style may add a style, which moves the list's storage.
      const bool lower_small = styles[style].style.small_caps, capitals_small = styles[style].style.capitals_small;
      if (lower_small && d.len > 0)
        if (const char32_t cap = small_capital(d.c); cap != d.c)
          if (const std::size_t smaller = small_caps_style(style); smaller != style) {
            append_utf8(capital, cap);
            piece = capital;
            char_style = smaller;
          }
      if (capitals_small && d.len > 0 && is_capital(d.c)) char_style = small_caps_style(style);
      // Every character spends the file's path command budget, as its outline will.
      if (commands_left <= 1) {
        commands_left = 0;
        fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
        return;
      }
      --commands_left;
      Char c;
      c.utf8 = std::string(piece);
      c.style = char_style;
      c.path = path;
      c.kept = kept;
      const std::size_t k = chars.size();
      // The innermost element's lists win; rotate's last value carries on. A character that
      // goes on the one before it (a combining mark, an emoji's joined parts) takes its list
      // values but places nothing: its typographic character stands where its first one does.
      const char32_t before = k > 0 && !chars[k - 1].utf8.empty() ? decode_utf8_at(chars[k - 1].utf8, 0).c : 0;
      if (d.len > 0 && continues_character(before, d.c)) {
        c.rotate = chars[k - 1].rotate;
      } else {
        for (const Lists& l : open) {
          const std::size_t at = k - l.first;
          if (at < l.x.size()) c.x = l.x[at];
          if (at < l.y.size()) c.y = l.y[at];
          if (at < l.dx.size()) c.dx = l.dx[at];
          if (at < l.dy.size()) c.dy = l.dy[at];
          if (!l.rotate.empty()) c.rotate = l.rotate[std::min(at, l.rotate.size() - 1)];
        }
      }
      chars.push_back(std::move(c));
    }
  };
  const auto shift_of = [&](const Style& st, const Style& parent, float parent_own) -> float {
    const std::string_view t = st.baseline_shift;
    if (t == "inherit") return parent_own;
    if (t.empty() || t == "baseline") return 0;
    // A superscript or subscript stands where the parent's font puts them at the parent's
    // size: a smaller tspan moves as far as the text it sits in asks, not by its own size.
    if (t == "super" || t == "sub") {
      const bool super = t == "super";
      const SharedFontFace face = text_face(parent);
      return (super ? 1.0f : -1.0f) * parent.font_size * script_offset_em(face.get(), super);
    }
    return svg_parse_length(t, st.font_size).value_or(0.0f);
  };
  // An element's own language: xml:lang before lang; an empty one says the language is unknown.
  // The shaper keeps each language it is given for the life of the program and looks a new
  // one up among all it has seen, so a file and the SVG images in it name only so many: past
  // that, a language reads as unknown and its text takes the face's own forms.
  const auto language_of = [](const pugi::xml_node& n) -> std::optional<std::string> {
    pugi::xml_attribute a = n.attribute("xml:lang");
    if (!a) a = n.attribute("lang");
    if (!a) return std::nullopt;
    std::string language(svg_trim(a.value()).substr(0, 64));
    if (language.empty() || svg_text_languages.contains(language)) return language;
    if (svg_text_languages.size() >= kSvgTextLanguagesMax) return std::string();
    svg_text_languages.insert(language);
    return language;
  };
  const auto push_lists = [&](const pugi::xml_node& n) {
    Lists l;
    l.first = chars.size();
    l.x = text_list(n, "x", viewport_w, true), l.y = text_list(n, "y", viewport_h, true);
    l.dx = text_list(n, "dx", viewport_w, true), l.dy = text_list(n, "dy", viewport_h, true);
    l.rotate = text_list(n, "rotate", 0, false);
    open.push_back(std::move(l));
  };
  const auto walk = [&](auto& self, const pugi::xml_node& n, std::size_t style, int path, std::uint32_t level) -> void {
    // White space is kept by white-space or xml:space, which pass down the tree.
    const Style::Spaces preserve = styles[style].style.spaces;
    for (pugi::xml_node child : n.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        add_text(child.value(), style, preserve, path);
        continue;
      }
      if (child.type() != pugi::node_element || level >= 32) continue;
      const std::string_view name = local_name(child);
      if (name != "tspan" && name != "tref" && name != "textPath" && name != "a") continue;
      if (!conditions_hold(child)) continue;
      if (!spend_element()) return;
      TextStyle ts;
      ts.style = computed(child, styles[style].style);
      if (!ts.style.display) continue;
      // dominant-baseline auto on a part of the text keeps the baseline of the text around it;
      // only the text element itself goes back to its script's own.
      if (ts.style.dominant_baseline.empty()) ts.style.dominant_baseline = styles[style].style.dominant_baseline;
      const StyleFaceMeasure face(*this, Style(ts.style));
      const SvgLengthScope lengths({ts.style.font_size, root_w, root_h, viewport_w, viewport_h, &face});
      ts.own_shift = shift_of(ts.style, styles[style].style, styles[style].own_shift);
      ts.shift = styles[style].shift + ts.own_shift;
      const std::uint8_t own_decoration = ts.style.decoration;
      ts.decoration = styles[style].decoration | own_decoration;
      ts.line_owner = styles[style].line_owner;
      for (int line = 0; line < 3; ++line)
        if (own_decoration & (1 << line)) ts.line_owner[line] = styles.size();
      ts.bidi_owner = ts.style.unicode_bidi ? styles.size() : styles[style].bidi_owner;
      if (ts.style.unicode_bidi) ts.bidi_parent = styles[style].bidi_owner;
      ts.part_opacity = styles[style].part_opacity * ts.style.opacity;
      ts.language = language_of(child).value_or(styles[style].language);
      const bool effect = !ts.style.filter.empty() || !ts.style.clip_path.empty() || !ts.style.mask.empty() ||
                          !ts.style.clip_basic_shape.empty() || ts.style.opacity < 1;
      ts.effect_owner = effect ? styles.size() : styles[style].effect_owner;
      styles.push_back(std::move(ts));
      const std::size_t child_style = styles.size() - 1;
      int child_path = path;
      // A textPath stands only directly in its text; one inside another part draws nothing.
      if (name == "textPath" && n != node) continue;
      if (name == "textPath") {
        std::string_view href = svg_href(child);
        pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
        std::vector<SubPath> geometry;
        VectorTransform t = kIdentityTransform;
        if (child.attribute("path")) svg_parse_path_data(child.attribute("path").value(), geometry, commands_left);
        // Path data in error leaves the path to the element the textPath links to.
        if (geometry.empty() && target && kShapeNames.contains(local_name(target))) {
          geometry = shape_geometry(target, local_name(target), commands_left, viewport_w, viewport_h);
          t = svg_parse_transform(target.attribute("transform").value()).value_or(kIdentityTransform);
        }
        TextPathInfo info;
        info.sampler = sample_path(geometry, t);
        if (info.sampler.points.size() < 2) continue;  // nothing to lay the text along
        // The right side runs the text along the path backwards, on its other side.
        if (svg_trim(child.attribute("side").value()) == "right") info.sampler.reverse();
        info.stretch = svg_trim(child.attribute("method").value()) == "stretch";
        const std::string_view offset = svg_trim(child.attribute("startOffset").value());
        info.start = offset.ends_with("%") ? svg_parse_length(offset, info.sampler.total()).value_or(0.0f)
                                           : svg_parse_length(offset).value_or(0.0f);
        // A path's pathLength is the length its start offset is given in.
        if (target && !offset.ends_with("%"))
          if (const auto author = svg_parse_length(target.attribute("pathLength").value()); author && *author > 0)
            info.start *= info.sampler.total() / *author;
        paths.push_back(std::move(info));
        child_path = int(paths.size()) - 1;
      }
      if (name == "tref") {
        std::string_view href = svg_href(child);
        // Only text of this file is taken: a reference into another file names a path the
        // file's author chose, and is never opened.
        pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
        push_lists(child);
        if (target && is_svg_element_name(local_name(target))) {
          std::string content;
          text_content(target, content, 0);
          add_text(content, child_style, styles[child_style].style.spaces, child_path);
        }
        open.pop_back();
        continue;
      }
      // A textPath places its characters by the path alone: x, y, dx, dy and rotate are not
      // its attributes, though the text's own lists still reach its characters.
      if (name == "textPath") open.push_back({chars.size(), {}, {}, {}, {}, {}});
      else push_lists(child);
      const std::size_t first_char = chars.size();
      self(self, child, child_style, child_path, level + 1);
      open.pop_back();
      if (const auto length = svg_parse_length(child.attribute("textLength").value(), viewport_w);
          length && *length > 0 && chars.size() > first_char && fitted.size() < 4096)
        fitted.push_back({first_char, chars.size(), *length,
                          svg_trim(child.attribute("lengthAdjust").value()) == "spacingAndGlyphs"});
    }
  };
  {
    TextStyle root;
    root.style = s;
    // baseline-shift moves a text's inner elements against the text's own baseline; on the
    // text element itself it has nothing to move against.
    root.shift = 0;
    root.own_shift = shift_of(s, s, 0.0f);
    // A decoration given on a group around the text reaches its characters too, painted as the
    // text itself is: the group has no glyphs of its own to take a paint from.
    root.decoration = s.decoration | s.decoration_above;
    if (s.unicode_bidi) root.bidi_owner = 0;
    std::uint32_t up = 0;
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element && up < kSvgSourceDepthMax && root.language.empty();
         n = n.parent(), ++up)
      if (const auto language = language_of(n)) {
        root.language = *language;
        break;
      }
    styles.push_back(std::move(root));
  }
  push_lists(node);
  walk(walk, node, 0, -1, 0);
  open.clear();
  if (error) return {};
  // Collapsed space at the end of the whole text goes too; kept space stays, whichever
  // element around it collapses its own.
  while (!chars.empty() && chars.back().utf8 == " " && !chars.back().kept) chars.pop_back();
  if (chars.empty()) return {};
  if (!chars.front().x) chars.front().x = 0.0f;
  if (!chars.front().y) chars.front().y = 0.0f;
  // font-size-adjust: a style's text is drawn at the size that gives its face's x-height (or
  // the metric named) the share of the size asked. Lengths in em were measured against the
  // size asked, and keep it.
  // A size past the largest one text is laid out at (a font-size or an adjust of 1e37) is
  // taken as that largest one, as CSS clamps a value past what it can hold, rather than
  // overflowing the face's metrics and losing the text.
  std::vector<float> own_aspects(styles.size(), 0.0f);
  for (std::size_t k = 0; k < styles.size(); ++k) {
    Style& st = styles[k].style;
    st.font_size = std::min(st.font_size, kSvgFontSizeMax);
    if (st.size_adjust < 0) continue;
    const SharedFontFace face = text_face(st);
    const float aspect = face ? size_adjust_aspect(*face, st.size_adjust_metric) : 0.0f;
    if (!(aspect > 0)) continue;
    st.font_size = std::min(st.font_size * (st.size_adjust / aspect), kSvgFontSizeMax);
    own_aspects[k] = aspect;
  }

  // Shaping: one layout per text chunk (a chunk starts at each absolute position and where a
  // textPath starts or ends), each style a run of it and fallback faces for what a style's
  // face lacks, so the bidirectional algorithm orders the whole chunk. Positions are placed
  // in visual order; dx and dy then shift each character and all after it in logical order.
  struct Placed {
    std::size_t ch = 0;      // its first character
    std::size_t chunk = 0;   // the anchored chunk it belongs to
    std::uint16_t glyph = 0;
    SharedFontFace font;
    float scale = 0;         // px per font unit
    float x = 0, y = 0;      // its origin
    float offset = 0;        // of x, the shaper's own offset of the glyph from its pen
    float advance = 0;
    float along = 0;         // its advance along the line (one em for an upright glyph in a column)
    bool upright = false;    // stands upright in a column
    bool wide = false;       // a wide (CJK) character, upright in a column in its em box
    float stretch = 1;       // along the line, by textLength with lengthAdjust="spacingAndGlyphs"
    float rotate = 0;        // degrees
    bool visible = true;
  };
  std::vector<Placed> placed;
  struct Chunk {
    float start = 0, end = 0;
    float trailing = 0;  // the kerning length after its last character, which anchoring counts
    float origin = 0;    // where its first character in logical order starts, moved by its dx
    std::uint8_t anchor = 0;
    int path = -1;
  };
  std::vector<Chunk> chunks;
  float pen_x = 0, pen_y = 0;
  float path_cross = 0;  // dy along a textPath, across it
  std::optional<std::array<float, 2>> path_end;  // where the text on the last path ended
  bool laid_out = true;
  // The dominant baseline moves a style's glyphs against the alphabetic one.
  std::map<const LoadedFont*, float> x_heights;  // in ems, by face, for the middle baseline
  // The hanging, mathematical and ideographic baselines by face, in ems, where its BASE table
  // gives them.
  std::map<std::pair<const LoadedFont*, std::uint32_t>, std::optional<float>> table_baselines;
  const auto table_baseline = [&table_baselines](const LoadedFont& face, std::uint32_t tag) {
    auto [at, added] = table_baselines.try_emplace({&face, tag});
    if (added && face.units_per_em)
      if (const auto units = base_table_baseline(face.table(font_tag('B', 'A', 'S', 'E')), tag))
        at->second = float(*units) / face.units_per_em;
    return at->second;
  };
  const auto baseline_of = [&x_heights, &table_baseline](const Style& st, const LoadedFont& face) {
    const float em = st.font_size;
    const float asc = em * float(face.ascender) / face.units_per_em;
    const float desc = em * float(face.descender) / face.units_per_em;
    const std::string_view dominant = st.dominant_baseline;
    if (dominant == "middle") {
      auto [at, added] = x_heights.try_emplace(&face, 0.0f);
      if (added) at->second = x_height_em(face);
      return em * at->second / 2;
    }
    if (dominant == "central") return (asc + desc) / 2;
    // A face without these baselines in its BASE table has them synthesized from its ascent.
    if (dominant == "hanging") {
      const auto table = table_baseline(face, font_tag('h', 'a', 'n', 'g'));
      return table ? *table * em : asc * 0.8f;
    }
    if (dominant == "mathematical") {
      const auto table = table_baseline(face, font_tag('m', 'a', 't', 'h'));
      return table ? *table * em : asc * 0.5f;
    }
    // The older before-edge and after-edge are the text's own edges here: a line of one text
    // has no taller inline boxes to reach.
    if (dominant == "text-before-edge" || dominant == "text-top" || dominant == "before-edge") return asc;
    // The ideographic baseline is the bottom of the face's ideographic em box where its BASE
    // table gives one, which in a CJK face lies above its descent.
    if (dominant == "ideographic") {
      const auto table = table_baseline(face, font_tag('i', 'd', 'e', 'o'));
      return table ? *table * em : desc;
    }
    if (dominant == "text-after-edge" || dominant == "text-bottom" || dominant == "after-edge") return desc;
    return 0.0f;
  };
  const auto usable = [](const SharedFontFace& face) {
    return face && face->units_per_em != 0 && face->ascender - face->descender > 0;
  };
  std::vector<SharedFontFace> style_faces(styles.size());
  std::vector<std::uint8_t> style_face_known(styles.size(), 0);
  // Faces of the later families of a style's list, by style and character.
  std::map<std::pair<std::size_t, char32_t>, SharedFontFace> listed_faces;
  const auto face_of = [&](std::size_t style) -> const SharedFontFace& {
    if (!style_face_known[style]) style_face_known[style] = 1, style_faces[style] = text_face(styles[style].style);
    return style_faces[style];
  };
  // font-size-adjust: a face that stands in for a style's own is drawn at the size that gives
  // its metric the share the own face's has at the style's size.
  std::map<std::pair<const LoadedFont*, std::uint8_t>, float> face_aspects;
  const auto face_ratio = [&](std::size_t style, const LoadedFont& face) {
    const float own = own_aspects[style];
    if (!(own > 0) || &face == face_of(style).get()) return 1.0f;
    const std::uint8_t metric = styles[style].style.size_adjust_metric;
    auto [at, added] = face_aspects.try_emplace({&face, metric}, 0.0f);
    if (added) at->second = size_adjust_aspect(face, metric);
    return at->second > 0 ? own / at->second : 1.0f;
  };
  // The layout size that gives a face the font size as its em.
  const auto layout_size_of = [&](std::size_t style, const LoadedFont& face) {
    return styles[style].style.font_size * face_ratio(style, face) * static_cast<float>(face.ascender - face.descender) /
           face.units_per_em;
  };
  std::vector<std::optional<std::vector<SharedFontFace>>> style_colour_faces(styles.size());
  const auto colour_face_for = [&](std::size_t style, char32_t c) -> SharedFontFace {
    auto& faces = style_colour_faces[style];
    if (!faces) faces = colour_faces_ahead(styles[style].style);
    for (const SharedFontFace& f : *faces)
      if (f->glyph_index(c) != 0) return f;
    return nullptr;
  };
  std::size_t i = 0;
  while (i < chars.size()) {
    std::size_t j = i + 1;
    while (j < chars.size() && !chars[j].x && !chars[j].y && chars[j].path == chars[i].path) ++j;
    std::string run;
    std::vector<std::size_t> char_at;  // byte offset in the chunk to its character
    std::vector<std::size_t> char_byte(j - i);
    // An element's unicode-bidi becomes the bidirectional controls around its characters
    // (embedding, override or isolate in its own direction); they draw nothing.
    std::vector<std::uint8_t> control_at;  // per byte of the chunk: 1 in a control
    const auto control = [&](std::string_view utf8, std::size_t k) {
      for (std::size_t b = 0; b < utf8.size(); ++b) char_at.push_back(k), control_at.push_back(1);
      run += utf8;
    };
    const auto opening = [&](const Style& owner) {
      switch (owner.unicode_bidi) {
        case 1: return owner.rtl ? "\u202B" : "\u202A";
        case 2: return owner.rtl ? "\u202E" : "\u202D";
        case 3: return owner.rtl ? "\u2067" : "\u2066";
        case 4: return owner.rtl ? "\u2067\u202E" : "\u2066\u202D";
        default: return "\u2068";
      }
    };
    const auto closing = [&](const Style& owner) {
      return owner.unicode_bidi <= 2 ? "\u202C" : owner.unicode_bidi == 4 ? "\u202C\u2069" : "\u2069";
    };
    // The controls nest as the elements do: going from one owner to another closes those
    // up to the two's nearest common owner and opens the rest down to the new one, so an
    // override inside another stays inside it.
    const auto owners_of = [&](std::size_t owner) {
      std::vector<std::size_t> chain;  // the owner first, the outermost last
      for (; owner != SIZE_MAX; owner = styles[owner].bidi_parent) chain.push_back(owner);
      return chain;
    };
    std::vector<std::size_t> open_chain;
    std::size_t open_owner = SIZE_MAX;
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t owner = styles[chars[k].style].bidi_owner;
      if (owner != open_owner) {
        std::vector<std::size_t> chain = owners_of(owner);
        std::size_t common = 0;  // how many outermost owners the two chains share
        while (common < chain.size() && common < open_chain.size() &&
               chain[chain.size() - 1 - common] == open_chain[open_chain.size() - 1 - common])
          ++common;
        for (std::size_t c = 0; c + common < open_chain.size(); ++c) control(closing(styles[open_chain[c]].style), k - 1);
        for (std::size_t c = chain.size() - common; c-- > 0;) control(opening(styles[chain[c]].style), k);
        open_chain = std::move(chain);
        open_owner = owner;
      }
      char_byte[k - i] = run.size();
      for (std::size_t b = 0; b < chars[k].utf8.size(); ++b) char_at.push_back(k), control_at.push_back(0);
      run += chars[k].utf8;
    }
    for (const std::size_t owner : open_chain) control(closing(styles[owner].style), j - 1);
    FontRunList runs;
    runs.font_source = &*fonts;
    // A character set upright in vertical text takes its face's vertical forms (the turned
    // brackets, the long vowel mark's bar, punctuation in the em's corner); one that lies on its
    // side keeps its horizontal form, which turning makes vertical. They shape as runs apart.
    const auto upright_at = [&](std::size_t k) {
      if (!vertical || chars[k].utf8.empty()) return false;
      const std::uint8_t orientation = styles[chars[k].style].style.text_orientation;
      return !s.sideways && (orientation == 1 || (orientation == 0 && upright_in_column(decode_utf8_at(chars[k].utf8, 0).c)));
    };
    const auto features_of = [&](std::size_t k) {
      std::vector<FontFeature> features = svg_font_features(styles[chars[k].style].style);
      if (upright_at(k)) features.insert(features.begin(), FontFeature{font_tag('v', 'e', 'r', 't'), 1});
      return features;
    };
    for (std::size_t k = i; k < j;) {
      std::size_t e = k + 1;
      while (e < j && chars[e].style == chars[k].style && upright_at(e) == upright_at(k)) ++e;
      const SharedFontFace& face = face_of(chars[k].style);
      if (!usable(face)) {
        laid_out = false;
        k = e;
        continue;
      }
      const Style& st = styles[chars[k].style].style;
      FontRun r;
      r.font = face;
      r.size = layout_size_of(chars[k].style, *face);
      r.bold = st.bold, r.italic = st.italic;
      r.small_caps = st.small_caps;
      r.capitals_small = st.capitals_small;
      r.no_ligatures = st.letter_spacing != 0;
      r.features = features_of(k);
      r.language = styles[chars[k].style].language;
      r.start = char_byte[k - i];
      r.end = e < j ? char_byte[e - i] : run.size();
      if (runs.runs.empty()) {
        // Run 0 covers the whole chunk; the first style's own run follows it.
        FontRun base = r;
        base.start = 0, base.end = kRunToEnd;
        runs.runs.push_back(base);
      }
      // Parts in the same face at the same size and painted alike shape as one run, so
      // kerning and ligatures reach across a tspan that changes nothing; a part painted its
      // own way keeps its glyphs as the font sets them alone.
      const auto same_paint = [](const PaintSpec& a, const PaintSpec& b) {
        return a.kind == b.kind && a.rgba == b.rgba && a.id == b.id;
      };
      const Style& before = styles[chars[k > i ? k - 1 : k].style].style;
      FontRun& last = runs.runs.back();
      if (runs.runs.size() > 1 && k > i && last.end == r.start && last.font == r.font && last.size == r.size &&
          last.bold == r.bold && last.italic == r.italic && last.small_caps == r.small_caps &&
          last.capitals_small == r.capitals_small && last.no_ligatures == r.no_ligatures &&
          last.features == r.features && last.language == r.language &&
          same_paint(before.fill, st.fill) && same_paint(before.stroke, st.stroke) &&
          before.stroke_width == st.stroke_width && before.stroke_first == st.stroke_first)
        last.end = r.end;
      else
        runs.runs.push_back(r);
      k = e;
    }
    if (runs.runs.empty()) {
      i = j;
      continue;
    }
    // Characters a style's face lacks take the face the font configuration picks for them (as
    // other renderers here do); the layout's own fallback covers the rest.
    const std::size_t style_runs = runs.runs.size();
    for (std::size_t b = 0; b < run.size();) {
      const Utf8Decoded d = decode_utf8_at(run, b);
      const std::size_t len = std::max<std::size_t>(d.len, 1);
      const std::size_t style = chars[char_at[b]].style;
      const SharedFontFace& face = face_of(style);
      // A joiner, variation selector, skin tone or tag goes on in the fallback face of the
      // character before it, so that an emoji sequence shapes as one picture.
      if (runs.runs.size() > style_runs && runs.runs.back().end == b && !control_at[b] && joins_emoji(d.c)) {
        runs.runs.back().end = b + len;
        b += len;
        continue;
      }
      // The emoji presentation selector after a character asks for its emoji picture (a red
      // heart, a keycap), also where the style's face has a plain glyph for it.
      const char32_t next = b + len < run.size() ? decode_utf8_at(run, b + len).c : 0;
      // So does a skin tone after it: the pair is an emoji though the character alone is text.
      const bool emoji = next == 0xFE0F || (next >= 0x1F3FB && next <= 0x1F3FF);
      // A colour emoji family the list names before the one drawn has the emoji it holds first.
      SharedFontFace ahead = !control_at[b] && (emoji || (emoji_by_default(d.c) && next != 0xFE0E))
                                 ? colour_face_for(style, d.c)
                                 : nullptr;
      // A face of the file's own serves only the characters its rule's unicode-range holds.
      if (d.c > 0x20 && !control_at[b] && usable(face) &&
          (ahead || emoji || face->glyph_index(d.c) == 0 || !declared_face_serves(*face, d.c))) {
        const Style& st = styles[style].style;
        const auto configured_face = [&](bool as_emoji) {
          SharedFontFace out;
          const std::string family = fontconfig_fallback(st.font_family, d.c, as_emoji);
          std::optional<std::size_t> index;
          for (std::size_t f = 0; f < fonts->families().size() && !family.empty(); ++f)
            if (equal_ignoring_ascii_case(fonts->families()[f].name, family)) index = f;
          if (index) {
            out = load_font_face(*fonts, *index, st.bold, st.italic);
          } else if (const auto file = family.empty() ? std::nullopt : fontconfig_fallback_file(st.font_family, d.c, as_emoji)) {
            // A family the installed list leaves out (a colour emoji font) is read from its file.
            auto [at, added] = file_faces.try_emplace({file->path.string(), file->face_index});
            if (added && file_faces.size() < 64) at->second = read_font_face(*file);
            out = at->second;
          }
          return out;
        };
        SharedFontFace other = usable(ahead) ? ahead : nullptr;
        if (!other && emoji && (other = configured_face(true)) && (!usable(other) || other->glyph_index(d.c) == 0))
          other = nullptr;
        const bool served = face->glyph_index(d.c) != 0 && declared_face_serves(*face, d.c);
        if (!other && served) {
          b += len;
          continue;
        }
        if (!other) {
          // The later families of the style's own list come first, in their order, as CSS falls
          // back through the list a character at a time; the font configuration's pick after.
          // Once the memo is full a new character is looked up without being kept, so the memo
          // does not grow with the text.
          auto listed = listed_faces.find({style, d.c});
          if (listed == listed_faces.end() && listed_faces.size() < 4096)
            listed = listed_faces.emplace(std::pair{style, d.c}, listed_fallback_face(st, d.c)).first;
          other = listed != listed_faces.end() ? listed->second : listed_fallback_face(st, d.c);
          if (!usable(other)) other = configured_face(emoji_by_default(d.c) && next != 0xFE0E);
        }
        if (usable(other) && other->glyph_index(d.c) != 0) {
          FontRun extra;
          extra.font = other;
          extra.size = layout_size_of(style, *other);
          extra.bold = st.bold, extra.italic = st.italic;
          extra.small_caps = st.small_caps;
          extra.capitals_small = st.capitals_small;
          extra.no_ligatures = st.letter_spacing != 0;
          extra.features = features_of(char_at[b]);
          extra.language = styles[style].language;
          extra.start = b, extra.end = b + len;
          FontRun& last = runs.runs.back();
          if (runs.runs.size() > style_runs && last.font == other && last.size == extra.size && last.end == b &&
              last.features == extra.features && last.language == extra.language)
            last.end = b + len;
          else if (runs.runs.size() < 4096)
            runs.runs.push_back(extra);
        }
      }
      b += len;
    }
    const Style& lead = styles[chars[i].style].style;
    TextLayoutParams params;
    // Kerning set off is each run's own feature, so a part may set it on again; a face that
    // cannot be shaped is measured by its kerning pairs, which the text's own setting turns off.
    params.kerning = runs.runs.empty() || !runs.runs[0].font || runs.runs[0].font->shapeable() ||
                     (lead.kerning && lead.font_kerning);
    params.direction = s.rtl ? ParagraphDirection::RightToLeft : ParagraphDirection::LeftToRight;
    // A tspan in another face, size or paint ends on the glyph its face sets before the next
    // character, as the text set whole in that face would have it: "A<tspan>V</tspan>" kerns.
    params.kern_across_styles = true;
    // The layout keeps sizes to a pixel and more, as a canvas's own text is set; text smaller
    // than that (in a tiny user space scaled up, or in bounding-box units) is laid out larger
    // and its places scaled back.
    float smallest = INFINITY;
    for (const FontRun& r : runs.runs)
      if (r.size > 0) smallest = std::min(smallest, r.size);
    const float enlarge = smallest < 1.0f ? std::min(1.0f / smallest, 1e6f) : 1.0f;
    if (enlarge != 1.0f)
      for (FontRun& r : runs.runs) r.size *= enlarge;
    const auto layout = layout_text_block(run, runs, params);
    if (!layout || layout->lines.empty() || !layout->lines[0].glyphs) {
      laid_out = false;
      i = j;
      continue;
    }
    // On a path the inline position is the distance along it from where the textPath starts
    // (an x sets it anew) and y means nothing there: only dy and baseline shifts lift the
    // glyphs off it. Text after a textPath goes on from where the path's text ended.
    const int on_path = chars[i].path;
    const bool path_starts = on_path >= 0 && (i == 0 || chars[i - 1].path != on_path);
    if (path_starts) path_cross = 0;
    if (on_path < 0 && path_end) {
      if (!chars[i].x) pen_x = (*path_end)[0];
      if (!chars[i].y) pen_y = vertical && s.lines_up ? -(*path_end)[1] : (*path_end)[1];
    }
    path_end.reset();
    if (chars[i].x) pen_x = *chars[i].x;
    else if (path_starts) pen_x = 0;
    // A column that runs up (sideways-lr) is laid out down the flipped column: its inline
    // position is the negated y, so the line and its anchors keep their order along it.
    const bool runs_up = vertical && s.lines_up && on_path < 0;
    if (chars[i].y && on_path < 0) pen_y = runs_up ? -*chars[i].y : *chars[i].y;
    // In a right-to-left text the anchor's start is the chunk's right end.
    const std::uint8_t anchor = s.rtl ? std::uint8_t(2 - lead.text_anchor) : lead.text_anchor;
    // A column of vertical text runs down from its y, its characters centred on its x: the
    // inline position is then y, dy shifts along the column and dx across it.
    const bool column = vertical && chars[i].path < 0;
    float& inline_pen = column ? pen_y : pen_x;
    float& cross_pen = column ? pen_x : on_path >= 0 ? path_cross : pen_y;
    chunks.push_back({inline_pen, inline_pen, 0.0f, inline_pen, anchor, chars[i].path});
    const std::size_t chunk = chunks.size() - 1;
    // Shifts by dx and dy, summed in logical order.
    std::vector<float> shift_x(j - i), shift_y(j - i);
    for (std::size_t k = i, n = 0; k < j; ++k, ++n) {
      shift_x[n] = (n ? shift_x[n - 1] : 0.0f) + chars[k].dx;
      shift_y[n] = (n ? shift_y[n - 1] : 0.0f) + (runs_up ? -chars[k].dy : chars[k].dy);
    }
    chunks.back().origin += (column ? shift_y : shift_x)[0];
    const std::vector<ShapedGlyph>& glyphs = *layout->lines[0].glyphs;
    const std::size_t first_placed = placed.size();
    std::size_t last_char = SIZE_MAX;
    float cluster_origin = 0, cluster_pen = 0;
    float x = inline_pen;
    for (ShapedGlyph sg : glyphs) {
      if (sg.cluster < control_at.size() && control_at[sg.cluster]) continue;
      sg.x /= enlarge, sg.y /= enlarge, sg.advance /= enlarge, sg.offset_x /= enlarge;
      // Where the pen stood for the glyph: its own offset (a right-to-left kerning, a mark's
      // place) moves the glyph, not the pen.
      const float glyph_pen = sg.x - sg.offset_x;
      const std::size_t k = sg.cluster < char_at.size() ? char_at[sg.cluster] : j - 1;
      const TextStyle& ts = styles[chars[k].style];
      const Style& st = ts.style;
      if (k != last_char) {
        // A new character: the spacing after the one before it in visual order.
        if (last_char != SIZE_MAX) {
          const Style& before = styles[chars[last_char].style].style;
          // A letter of a joining script takes no letter spacing: spacing would tear its word
          // apart.
          const bool joined = cursive_script(decode_utf8_at(chars[last_char].utf8, 0).c);
          x += (joined ? 0.0f : before.letter_spacing) + before.kerning_spacing;
          if (word_separator(chars[last_char].utf8)) x += before.word_spacing;
        }
        cluster_origin = glyph_pen;
        cluster_pen = x;
        last_char = k;
      }
      const GlyphStyle& gs = layout->glyph_styles.at(sg.style);
      Placed p;
      p.ch = k;
      p.chunk = chunk;
      p.glyph = sg.glyph;
      p.font = gs.font;
      p.scale = gs.font && gs.font->units_per_em
                    ? st.font_size * face_ratio(chars[k].style, *gs.font) / float(gs.font->units_per_em)
                    : 0.0f;
      p.x = cluster_pen + (sg.x - cluster_origin);
      p.offset = sg.offset_x;
      const float pen_at = p.x - p.offset;
      const SharedFontFace& own_face = face_of(chars[k].style);
      // A column stands on its central baseline; another one named (the alphabetic one too)
      // moves the glyphs across it so that baseline runs down the column's line instead. The
      // centre is where a turned glyph's em box is centred on the line, which columns stacked
      // right to left take with the ascent and descent scaled to fill one em.
      float column_baseline = 0.0f;
      if (!st.dominant_baseline.empty() && st.dominant_baseline != "central" && usable(own_face)) {
        const float box = s.columns_left_to_right ? 1.0f
                                                  : float(own_face->units_per_em) /
                                                        float(own_face->ascender - own_face->descender);
        column_baseline = baseline_of(st, *own_face) - st.font_size * float(own_face->ascender + own_face->descender) /
                                                           own_face->units_per_em / 2 * box;
      }
      // In a column running up, the glyphs' tops face left: a shift up moves them left.
      p.y = runs_up  ? cross_pen - ts.shift + column_baseline
            : column ? cross_pen + ts.shift - column_baseline
                   : cross_pen - sg.y - ts.shift + (usable(own_face) ? baseline_of(st, *own_face) : 0.0f);
      p.advance = sg.advance;
      if (vertical) {
        // East Asian characters and symbols stand upright in a column or on a path a vertical
        // text follows, unless text-orientation turns them all one way; the others lie along
        // it. The wide ones take one em each.
        const char32_t first = decode_utf8_at(chars[k].utf8, 0).c;
        p.wide = first >= 0x2E80;
        p.upright = !s.sideways && (st.text_orientation == 1 || (st.text_orientation == 0 && upright_in_column(first)));
      }
      // A wide character fills one em of the column; another set upright takes the height of
      // its font's lines, ascent to descent, as fonts without vertical metrics give it.
      p.along = !p.upright ? sg.advance
                : p.wide || !p.font || !p.font->units_per_em
                    ? st.font_size
                    : st.font_size * face_ratio(chars[k].style, *p.font) *
                          float(p.font->ascender - p.font->descender) / float(p.font->units_per_em);
      p.rotate = chars[k].rotate.value_or(0.0f);
      p.visible = st.visible;
      const float along = p.along;
      placed.push_back(std::move(p));
      x = std::max(x, pen_at + along);
    }
    // The chunk's extent for anchoring is taken after the shifts, from its glyphs alone: where
    // the pen stood before them is no edge once a dx or dy has moved them past it.
    float left = std::numeric_limits<float>::infinity(), right = -left;
    for (std::size_t g = first_placed; g < placed.size(); ++g) {
      placed[g].x += (column ? shift_y : shift_x)[placed[g].ch - i];
      placed[g].y += (column ? shift_x : shift_y)[placed[g].ch - i];
      const float pen_at = placed[g].x - placed[g].offset;
      left = std::min(left, pen_at), right = std::max(right, pen_at + placed[g].along);
    }
    // A kerning length is part of every character's advance, the last one's too, so the
    // anchored width counts it after the chunk's end; letter and word spacing fall between
    // characters only.
    const float trailing = last_char != SIZE_MAX ? styles[chars[last_char].style].style.kerning_spacing : 0.0f;
    if (placed.size() > first_placed) chunks.back().start = left, chunks.back().end = right, chunks.back().trailing = trailing;
    // The text goes on after the chunk's last character in logical order.
    inline_pen = x + (column ? shift_y : shift_x).back();
    cross_pen += (column ? shift_x : shift_y).back();
    if (on_path >= 0 && (j == chars.size() || chars[j].path != on_path)) {
      const PathSampler& path = paths[std::size_t(on_path)].sampler;
      if (const auto end = path.at(std::clamp(paths[std::size_t(on_path)].start + inline_pen, 0.0f, path.total())))
        path_end = std::array<float, 2>{end->first[0], end->first[1]};
    }
    if (j < chars.size()) {
      const Style& last = styles[chars[j - 1].style].style;
      inline_pen += last.letter_spacing + last.kerning_spacing;
      if (word_separator(chars[j - 1].utf8)) inline_pen += last.word_spacing;
    }
    i = j;
  }
  if (!laid_out) counts.text_not_laid_out = true;
  // textLength fits an element's characters to the length: the whole text's last, after the
  // tspans and textPaths inside it. As the layout rules have it, the fit comes before the
  // absolute positions: its length is measured over the characters of every chunk they lie in
  // taken together, one spacing is shared by them all, and each chunk then starts again where
  // its own x or y puts it. Within a chunk the fitted characters grow towards the line's end
  // (leftwards in right-to-left text), and what stands beyond them there moves on by the growth,
  // so a right-to-left text grows as a left-to-right one does instead of drawing its letters
  // together.
  {
    const float along_line = s.rtl ? -1.0f : 1.0f;
    const std::string_view text_length = node.attribute("textLength").value();
    const bool text_glyphs = svg_trim(node.attribute("lengthAdjust").value()) == "spacingAndGlyphs";
    // A length of none draws the whole text's characters back over each other by their
    // spacing, its end at its start; a tspan or textPath must ask for some length.
    if (const auto length = svg_parse_length(text_length, viewport_w); length && *length >= 0 && !chars.empty())
      fitted.push_back({0, chars.size(), *length, text_glyphs && *length > 0});
    struct Part {
      float from = INFINITY, to = -INFINITY;  // along the line
      std::size_t characters = 0, last_unit = SIZE_MAX;
      float growth = 0;
      std::size_t index = 0, placed_unit = SIZE_MAX;  // while the glyphs are moved
    };
    for (std::size_t which = 0; which < fitted.size(); ++which) {
      const Fitted& f = fitted[which];
      // An element inside it fitted to a length of its own keeps that length: its characters
      // spread as one and move together, as a single character does.
      std::vector<std::pair<std::size_t, std::size_t>> inner;
      if (!f.glyphs)
        for (std::size_t g = 0; g < which; ++g)
          if (fitted[g].first >= f.first && fitted[g].last <= f.last) inner.push_back({fitted[g].first, fitted[g].last});
      std::sort(inner.begin(), inner.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
      });
      std::vector<std::pair<std::size_t, std::size_t>> outermost;
      for (const auto& range : inner)
        if (outermost.empty() || range.first >= outermost.back().second) outermost.push_back(range);
      const auto unit_of = [&](std::size_t ch) {
        const auto at = std::upper_bound(outermost.begin(), outermost.end(), ch,
                                         [](std::size_t c, const auto& range) { return c < range.first; });
        return at != outermost.begin() && ch < (at - 1)->second ? (at - 1)->first : ch;
      };
      std::map<std::size_t, Part> parts;  // by chunk
      for (std::size_t k = 0; k < placed.size(); ++k) {
        const Placed& p = placed[k];
        if (p.ch < f.first || p.ch >= f.last) continue;
        Part& part = parts[p.chunk];
        part.from = std::min(part.from, p.x - p.offset), part.to = std::max(part.to, p.x - p.offset + p.along);
        const std::size_t unit = unit_of(p.ch);
        part.characters += unit != part.last_unit;
        part.last_unit = unit;
      }
      float natural = 0;
      std::size_t characters = 0;
      for (const auto& [chunk, part] : parts)
        if (part.to > part.from) natural += part.to - part.from, characters += part.characters;
      if (!(natural > 0) || (!f.glyphs && characters < 2)) continue;
      const float factor = f.length / natural;
      const float gap = f.glyphs ? 0.0f : (f.length - natural) / float(characters - 1);
      for (auto& [chunk, part] : parts)
        part.growth = !(part.to > part.from) ? 0.0f
                      : f.glyphs           ? (part.to - part.from) * (factor - 1)
                                           : gap * float(part.characters - 1);
      // One pass over the glyphs, each chunk's part looked up, so that a text of a great many
      // chunks fits in time with its glyphs.
      for (Placed& p : placed) {
        const auto found = parts.find(p.chunk);
        if (found == parts.end() || !(found->second.to > found->second.from)) continue;
        Part& part = found->second;
        if (p.ch < f.first || p.ch >= f.last) {
          // Beyond the part along the line, whatever the order the bidirectional runs give
          // the characters within it.
          const float middle = p.x + p.along / 2;
          if (s.rtl ? middle <= part.from : middle >= part.to) p.x += part.growth * along_line;
          continue;
        }
        const std::size_t unit = unit_of(p.ch);
        if (part.placed_unit != SIZE_MAX && unit != part.placed_unit) ++part.index;
        part.placed_unit = unit;
        // Grown from the part's start (its right end in right-to-left text), which stays.
        if (f.glyphs) {
          p.x = part.from + (p.x - part.from) * factor;
          p.advance *= factor, p.along *= factor, p.stretch *= factor;
        } else {
          p.x += gap * float(part.index);
        }
        if (s.rtl) p.x -= part.growth;
      }
      for (const auto& [chunk, part] : parts)
        (s.rtl ? chunks[chunk].start : chunks[chunk].end) += part.growth * along_line;
    }
  }
  // Anchoring: each chunk moves back by its width, or half of it. Right to left, the chunk's
  // start, middle or end comes to where its first character in logical order starts: its dx
  // moves the whole chunk, and the dx of the characters after it move them within it, leftward
  // of the first as the line runs, not the first along with them.
  for (Placed& p : placed) {
    const Chunk& c = chunks[p.chunk];
    if (s.rtl) {
      const float end = c.end + c.trailing;
      p.x += c.origin - (c.anchor == 0 ? c.start : c.anchor == 1 ? (c.start + end) / 2 : end);
    } else if (c.anchor != 0) {
      p.x -= (c.end - c.start + c.trailing) * (c.anchor == 1 ? 0.5f : 1.0f);
    }
  }

  SvgGroup group;
  const char* id = node.attribute("id").value();
  group.name = *id ? id : "Text";
  group.opacity = s.opacity;
  group.blend = s.blend;
  group.transform = own;
  std::map<std::size_t, SvgObject> objects;  // by style
  SvgObject hidden_glyphs;
  // The frame each glyph's line runs in where that is not the plain horizontal line (down a
  // column, along a path): x along the line from the glyph's origin, y down from its baseline.
  std::vector<std::optional<VectorTransform>> line_frames(placed.size());
  std::vector<std::size_t> order;
  std::map<const FontFace*, std::pair<bool, bool>> face_kinds;  // slanted, bold
  const auto kind_of = [&](const FontFace& face) {
    auto it = face_kinds.find(&face);
    if (it == face_kinds.end()) it = face_kinds.emplace(&face, std::pair{face_is_slanted(face), face_is_bold(face)}).first;
    return it->second;
  };
  // The shear an upright face is drawn with for the slant its style asks for, 0 for none. The
  // angle stops short of a right angle, where the shear would have no end.
  const auto synthesized_shear = [&](std::size_t style, const FontFace& face) {
    const float slant = styles[style].style.slant;
    if (slant == 0 || kind_of(face).first || !(styles[style].style.font_synthesis & 2)) return 0.0f;
    return -std::tan(std::clamp(slant, -89.0f, 89.0f) * std::numbers::pi_v<float> / 180);
  };
  // Bold asked of a family without a bold face: each stroke of the glyph widens by a 24th of
  // the em, as a bold face is synthesized on this system's other renderers; advances stay.
  const auto bolder_by = [&](std::size_t style, const FontFace& face) {
    const Style& st = styles[style].style;
    return st.font_weight >= 600 && (st.font_synthesis & 1) && !kind_of(face).second ? face.units_per_em / 24.0 : 0.0;
  };
  const auto object_for = [&](std::size_t style) -> SvgObject& {
    auto [it, added] = objects.try_emplace(style);
    if (added) order.push_back(style);
    return it->second;
  };
  // A glyph without an outline that its font holds a colour picture of (an emoji) comes in
  // as that picture, resampled into canvas pixels where the glyph stands.
  std::vector<SvgItem> pictures;
  const auto add_picture = [&](const Placed& p, const VectorTransform& glyph_to_text) {
    auto [tables, added] = picture_tables.try_emplace(p.font.get());
    if (added && picture_tables.size() < 64)
      tables->second = {p.font->table(font_tag('C', 'B', 'L', 'C')), p.font->table(font_tag('C', 'B', 'D', 'T'))};
    const auto& [cblc, cbdt] = tables->second;
    const auto picture = cblc.empty() || cbdt.empty() ? std::nullopt : color_glyph_picture(cblc, cbdt, p.glyph);
    if (!picture || picture->png.size() > INT32_MAX) return;
    // The picture fades with its fill, as a glyph of a translucent colour does; text painted
    // with neither fill nor stroke shows nothing, its emoji included.
    const Style& painted = styles[chars[p.ch].style].style;
    float fade = std::clamp(painted.fill_opacity, 0.0f, 1.0f);
    if (painted.fill.kind == PaintSpec::Kind::Color) fade *= painted.fill.rgba[3] / 255.0f;
    else if (painted.fill.kind == PaintSpec::Kind::CurrentColor) fade *= painted.color[3] / 255.0f;
    else if (painted.fill.kind == PaintSpec::Kind::None) fade = painted.stroke.kind == PaintSpec::Kind::None ? 0.0f : 1.0f;
    if (!(fade > 0)) return;
    // A strike pixel is one ppem-th of the em.
    const float px = painted.font_size / float(picture->ppem);
    const float gx0 = float(picture->bearing_x) * px, gy0 = -float(picture->bearing_y) * px;
    const float gx1 = gx0 + float(picture->width) * px, gy1 = gy0 + float(picture->height) * px;
    const VectorTransform to_canvas = compose_transforms(ctm, glyph_to_text);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (VectorPoint q : {VectorPoint{gx0, gy0}, VectorPoint{gx1, gy0}, VectorPoint{gx0, gy1}, VectorPoint{gx1, gy1}}) {
      q = apply_transform(to_canvas, q);
      x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !(x1 > x0) ||
        !(y1 > y0) || std::fabs(x0) > 1e9f || std::fabs(y0) > 1e9f)
      return;
    if (std::round(double(x1) - x0) > kSvgImageEdgeMax || std::round(double(y1) - y0) > kSvgImageEdgeMax) {
      fail(fmt::format("a transformed SVG image exceeds the supported {} pixel edge limit", kSvgImageEdgeMax));
      return;
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(picture->png.data(), int(picture->png.size()), &w, &h, &comp) || w <= 0 || h <= 0 ||
        std::uint32_t(w) > kSvgImageEdgeMax || std::uint32_t(h) > kSvgImageEdgeMax)
      return;
    SvgImage image;
    image.x = std::int64_t(std::floor(x0)), image.y = std::int64_t(std::floor(y0));
    image.width = std::uint32_t(std::clamp(std::ceil(double(x1)) - double(image.x), 1.0, double(kSvgImageEdgeMax)));
    image.height = std::uint32_t(std::clamp(std::ceil(double(y1)) - double(image.y), 1.0, double(kSvgImageEdgeMax)));
    const std::uint64_t need = std::uint64_t(w) * h * 4 + std::uint64_t(image.width) * image.height * 4;
    if (image_bytes + need > kSvgImageBudget) {
      fail(fmt::format("SVG raster images exceed the {} byte import working-memory limit", kSvgImageBudget));
      return;
    }
    unsigned char* decoded = stbi_load_from_memory(picture->png.data(), int(picture->png.size()), &w, &h, &comp, 4);
    if (!decoded) return;
    // Each canvas pixel takes the picture where it falls back in the glyph's own space, so a
    // turned, slanted or stretched glyph turns its picture with it; between the four nearest
    // picture pixels, premultiplied.
    const VectorTransform to_picture = compose_transforms(
        VectorTransform{float(w) / (gx1 - gx0), 0, 0, float(h) / (gy1 - gy0), -gx0 * float(w) / (gx1 - gx0),
                        -gy0 * float(h) / (gy1 - gy0)},
        invert_transform(to_canvas));
    image.pixels.assign(std::size_t(image.width) * image.height * 4, 0);
    for (std::uint32_t row = 0; row < image.height; ++row)
      for (std::uint32_t col = 0; col < image.width; ++col) {
        const VectorPoint at = apply_transform(
            to_picture, VectorPoint{float(double(image.x) + col + 0.5), float(double(image.y) + row + 0.5)});
        const double u = double(at[0]) - 0.5, v = double(at[1]) - 0.5;
        if (!(u > -1 && v > -1 && u < w && v < h)) continue;
        std::uint8_t* out = &image.pixels[(std::size_t(row) * image.width + col) * 4];
        sample_picture(decoded, w, h, u, v, PictureEdge::Clear, out);
        if (fade < 1) out[3] = static_cast<std::uint8_t>(std::lround(out[3] * fade));
      }
    stbi_image_free(decoded);
    image_bytes += image.pixels.size();
    pictures.push_back({SvgItemKind::Image, std::move(image)});
  };
  // Where each glyph's outline stands, for the text's box; none where it is not drawn.
  std::vector<std::optional<VectorTransform>> glyph_frames(placed.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const Placed& p = placed[k];
    if (!p.font || !(p.scale > 0)) continue;
    const Char& c = chars[p.ch];
    VectorTransform t{1, 0, 0, 1, p.x, p.y};
    if (vertical && c.path < 0) {
      // Down the column (x across it, y along it): wide (CJK) characters stand upright, one
      // em each; the others turn a quarter clockwise onto the column.
      const float em = styles[c.style].style.font_size;
      const float asc = em * float(p.font->ascender) / p.font->units_per_em;
      const float desc = em * float(p.font->descender) / p.font->units_per_em;
      const float across = p.y, down = p.x;
      // A turned character centres on the column its em box: in columns stacked right to
      // left the font's ascent and descent taken in proportion to fill one em, in columns
      // stacked left to right the ascent and descent as they stand.
      const float box = asc - desc > 0 && !s.columns_left_to_right ? em / (asc - desc) : 1.0f;
      // Running up, a character turns a quarter anticlockwise and stands at the negated place.
      const auto turn = [&](float centre) {
        return s.lines_up ? VectorTransform{0, -1, 1, 0, across + centre, -down}
                          : VectorTransform{0, 1, -1, 0, across - centre, down};
      };
      const VectorTransform turned = turn((asc + desc) / 2 * box);
      // A decoration runs down the column where the text's own face puts its line, whichever
      // face a character fell back to.
      line_frames[k] = turned;
      if (const SharedFontFace& own_face = face_of(c.style); usable(own_face) && own_face != p.font) {
        const float own_asc = em * float(own_face->ascender) / own_face->units_per_em;
        const float own_desc = em * float(own_face->descender) / own_face->units_per_em;
        const float own_box = !s.columns_left_to_right ? em / (own_asc - own_desc) : 1.0f;
        line_frames[k] = turn((own_asc + own_desc) / 2 * own_box);
      }
      // A wide character in the ideographic em box, another upright one on its line's baseline;
      // stretched to a text length, an upright glyph grows down the column from its top.
      if (p.upright)
        t = {1, 0, 0, p.stretch, across - p.advance / p.stretch / 2, down + (p.wide ? em * 0.88f : asc) * p.stretch};
      else t = turned;
    }
    // Stretched onto a path: every outline point stands at its own distance along the path,
    // its height above the baseline measured along the path's normal there.
    std::optional<PathBend> bend;
    VectorTransform on_path = kIdentityTransform;
    float middle_along = 0;
    if (c.path >= 0) {
      // On a path: the glyph's middle sits on the path at its distance along it, turned with it.
      const PathSampler& path = paths[std::size_t(c.path)].sampler;
      const float start = paths[std::size_t(c.path)].start + p.x;
      const float along = start + p.along / 2;
      const auto at = path.at(along);
      if (!at) continue;
      const float a = at->second, cs = std::cos(a), sn = std::sin(a);
      on_path = {cs, sn, -sn, cs, at->first[0], at->first[1]};
      middle_along = along;
      t = compose_transforms(on_path, VectorTransform{1, 0, 0, 1, -p.advance / 2, p.y});
      line_frames[k] = t;
      if (p.upright) {
        // Upright in a vertical text on a path, as down a column: the glyph's top faces back
        // along the path and its em box (a wide character's ideographic one) centres on it.
        const float em = styles[c.style].style.font_size;
        const float middle = p.wide ? em * 0.38f
                                    : em * float(p.font->ascender + p.font->descender) / p.font->units_per_em / 2;
        t = compose_transforms(compose_transforms(on_path, VectorTransform{0, -1, 1, 0, 0, p.y}),
                               VectorTransform{1, 0, 0, 1, -p.advance / 2, middle});
      }
      if (paths[std::size_t(c.path)].stretch) {
        bend.emplace(path, along);
        if (!bend->usable()) bend.reset();
      }
    }
    if (p.rotate != 0) {
      const float a = p.rotate * std::numbers::pi_v<float> / 180.0f;
      const VectorTransform turn{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
      t = compose_transforms(t, turn);
      // A turned glyph on the plain line carries its piece of a decoration turned with it.
      if (!line_frames[k]) line_frames[k] = compose_transforms(VectorTransform{1, 0, 0, 1, p.x, p.y}, turn);
    }
    if (p.stretch != 1 && !(p.upright && vertical && c.path < 0))
      t = compose_transforms(t, VectorTransform{p.stretch, 0, 0, 1, 0, 0});
    glyph_frames[k] = t;
    // A bent glyph takes its turn, slant and text-length stretch in its frame along the path,
    // as a turned glyph does, before it bends; the bend keeps within a fiftieth of a canvas
    // pixel of the true curve at any scale the text is drawn.
    VectorTransform along_path = kIdentityTransform;
    float tolerance = 0;
    if (bend) {
      along_path = compose_transforms(invert_transform(on_path), t);
      const float bend_scale = transform_stretch(ctm);
      tolerance = 0.02f / (bend_scale > 0 && std::isfinite(bend_scale) ? bend_scale : 1.0f);
    }
    // A hidden character's outline is drawn by nothing but counts in the text's box.
    SvgObject& object = p.visible ? object_for(c.style) : hidden_glyphs;
    if (p.visible) {
      if (object.name.empty()) object.name = c.utf8;
      else if (object.name.size() < 64) object.name += c.utf8;
    }
    const std::vector<GlyphContour> contours = glyph_outline(*p.font, p.glyph, p.scale, bolder_by(c.style, *p.font));
    if (contours.empty() && p.visible) {
      add_picture(p, t);
      if (error) return {};
    }
    for (const GlyphContour& contour : contours) {
      // Glyph outlines spend the file's path command budget like path data does.
      const std::uint64_t segments = contour.points.size() / 3 + 1;
      if (segments >= commands_left) {
        commands_left = 0;
        fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
        return {};
      }
      commands_left -= segments;
      if (contour.points.empty()) continue;
      std::vector<SubPath> one{svg_glyph_subpath(contour, 0, 0)};
      // A slant asked of an upright face: the glyph is sheared about its baseline as CSS
      // synthesizes an oblique face, by 14 degrees for italic or by the angle oblique names.
      if (const float shear = synthesized_shear(c.style, *p.font); shear != 0)
        one = moved_subpaths(one, VectorTransform{1, 0, shear, 1, 0, 0});
      if (bend) {
        const std::uint64_t pieces = bend->bend(one[0], along_path, middle_along, tolerance);
        // The cuts spend the budget too.
        if (pieces > segments && pieces - segments >= commands_left) {
          commands_left = 0;
          fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
          return {};
        }
        if (pieces > segments) commands_left -= pieces - segments;
        object.subpaths.push_back(std::move(one[0]));
        continue;
      }
      for (SubPath& sp : moved_subpaths(one, t)) object.subpaths.push_back(std::move(sp));
    }
  }
  // Decorations: a bar under, over or through each stretch of characters that carries one,
  // sized and placed by the font of the element that declares it and painted with its paint.
  // On a horizontal line a stretch takes one bar; down a column or along a path each glyph
  // takes its piece of the bar in its own line frame, reaching to the next glyph.
  // By the line's declarer, whose paint it takes, and the part whose characters it runs
  // under, whose filter, clip, mask and opacity it takes with them.
  std::map<std::pair<std::size_t, std::size_t>, SvgObject> bars;
  for (std::size_t k = 0; k < placed.size();) {
    const TextStyle& ts = styles[chars[placed[k].ch].style];
    if (!ts.decoration || !placed[k].font || !placed[k].visible) {
      ++k;
      continue;
    }
    const bool framed = line_frames[k].has_value();
    std::size_t e = k + 1;
    while (e < placed.size() && styles[chars[placed[e].ch].style].decoration == ts.decoration &&
           styles[chars[placed[e].ch].style].line_owner == ts.line_owner &&
           styles[chars[placed[e].ch].style].effect_owner == ts.effect_owner && placed[e].chunk == placed[k].chunk &&
           line_frames[e].has_value() == framed && (framed || placed[e].y == placed[k].y))
      ++e;
    // Each line keeps to the element that declared it: a part that adds a line of its own
    // leaves the lines it inherits in their declarer's place and paint.
    for (int line = 0; line < 3; ++line) {
      if (!(ts.decoration & (1 << line))) continue;
      const TextStyle& owner = styles[ts.line_owner[line]];
      const SharedFontFace face = text_face(owner.style);
      if (!face || !face->units_per_em) continue;
      const float unit = owner.style.font_size / float(face->units_per_em);
      const std::vector<std::uint8_t> post = face->table(font_tag('p', 'o', 's', 't'));
      const std::vector<std::uint8_t> os2 = face->table(font_tag('O', 'S', '/', '2'));
      const float under_pos = post.size() >= 12 ? be16(post, 8) * unit : -owner.style.font_size * 0.1f;
      const float under_size = post.size() >= 12 && be16(post, 10) > 0 ? be16(post, 10) * unit : owner.style.font_size / 14;
      const float strike_size = os2.size() >= 30 && be16(os2, 26) > 0 ? be16(os2, 26) * unit : under_size;
      const float strike_pos = os2.size() >= 30 ? be16(os2, 28) * unit : owner.style.font_size * 0.3f;
      const float over_pos = owner.style.font_size * float(face->ascender) / face->units_per_em;
      // A thickness the declarer asks for keeps the line centred where the face puts it; an
      // overline still hangs from the ascent.
      const float asked = owner.style.decoration_thickness >= 0      ? owner.style.decoration_thickness
                          : owner.style.decoration_thickness_em >= 0 ? owner.style.decoration_thickness_em * owner.style.font_size
                                                                     : -1.0f;
      const float height = asked >= 0 ? asked : line == 2 ? strike_size : under_size;
      // The bar's top below the baseline (base down).
      const float top = line == 0 ? -under_pos - height / 2 : line == 1 ? -over_pos : -strike_pos - height / 2;
      SvgObject& bar = bars[{ts.line_owner[line], ts.effect_owner}];
      // One bar from x0 to x1 along the line.
      const auto add_bar = [&](float x0, float x1, float base, const VectorTransform& frame) {
        SubPath sp;
        sp.closed = true;
        for (VectorPoint q : {VectorPoint{x0, base + top}, VectorPoint{x1, base + top}, VectorPoint{x1, base + top + height},
                              VectorPoint{x0, base + top + height}}) {
          q = apply_transform(frame, q);
          sp.anchors.push_back({q, q, q});
        }
        bar.subpaths.push_back(std::move(sp));
      };
      if (!framed) {
        add_bar(placed[k].x, placed[e - 1].x + placed[e - 1].advance, placed[k].y, kIdentityTransform);
      } else {
        for (std::size_t g = k; g < e; ++g) {
          const float reach = g + 1 < e ? placed[g + 1].x - placed[g].x : placed[g].advance;
          add_bar(0, reach > 0 ? reach : placed[g].advance, 0, *line_frames[g]);
        }
      }
    }
    k = e;
  }
  // A bounding-box paint or a filter region spans the text's box: every glyph's cell, its
  // advance along the line and the font's ascent to descent across it, not the outlines' ink.
  // A glyph turned, set down a column or along a path brings its cell turned with it.
  const auto cells_of = [&](const auto& picks) {
    std::vector<SubPath> out;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool plain = !vertical;
    for (const Placed& p : placed)
      if (p.font && p.scale > 0 && picks(p) && (p.rotate != 0 || chars[p.ch].path >= 0)) plain = false;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      const Placed& p = placed[k];
      if (!p.font || !(p.scale > 0) || !picks(p)) continue;
      const float top = -float(p.font->ascender) * p.scale, bottom = -float(p.font->descender) * p.scale;
      if (plain) {
        // A text length's stretch is already in the advance.
        const float end = p.x + p.advance;
        x0 = std::min({x0, p.x, end}), x1 = std::max({x1, p.x, end});
        y0 = std::min({y0, p.y + top, p.y + bottom}), y1 = std::max({y1, p.y + top, p.y + bottom});
        continue;
      }
      if (!glyph_frames[k]) continue;
      const float along = p.stretch > 0 ? p.advance / p.stretch : p.advance;
      for (VectorPoint q : {VectorPoint{0, top}, VectorPoint{along, top}, VectorPoint{along, bottom}, VectorPoint{0, bottom}}) {
        q = apply_transform(*glyph_frames[k], q);
        x0 = std::min(x0, q[0]), x1 = std::max(x1, q[0]), y0 = std::min(y0, q[1]), y1 = std::max(y1, q[1]);
      }
    }
    if (x0 < x1 && y0 < y1 && std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)) {
      SubPath box;
      box.closed = true;
      for (VectorPoint q : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x1, y1}, VectorPoint{x0, y1}})
        box.anchors.push_back({q, q, q});
      out.push_back(std::move(box));
    }
    return out;
  };
  std::vector<SubPath> cells = cells_of([](const Placed&) { return true; });
  // Each painted object with the element whose filter, clip path or mask it lies under.
  std::vector<std::pair<std::size_t, SvgItem>> painted;
  paint_box = cells.empty() ? nullptr : &cells;
  for (std::size_t style : order) {
    SvgObject& object = objects[style];
    if (object.subpaths.empty()) continue;
    // Glyphs fill by their own winding whatever fill-rule says: each is painted as its font
    // draws it, so where joined letters or overlapping glyphs cross, the crossing stays filled.
    Style painted_style = styles[style].style;
    painted_style.fill_rule = 0;
    if (!add_paint_rows(object, painted_style, ctm)) continue;
    ++vector_objects;
    painted.push_back({styles[style].effect_owner, SvgItem{SvgItemKind::Path, std::move(object)}});
  }
  // A part's lines follow its last glyphs, so that its effects take them as one group.
  for (auto& [owners, bar] : bars) {
    bar.name = "Decoration";
    // A text-decoration-color paints the declarer's lines, fill and stroke both, in its place.
    Style paint = styles[owners.first].style;
    if (paint.decoration_color) {
      paint.fill = paint_spec(PaintSpec::Kind::Color, *paint.decoration_color), paint.fill_opacity = 1;
      if (paint.stroke.kind != PaintSpec::Kind::None)
        paint.stroke = paint_spec(PaintSpec::Kind::Color, *paint.decoration_color), paint.stroke_opacity = 1;
    }
    if (bar.subpaths.empty() || !add_paint_rows(bar, paint, ctm)) continue;
    ++vector_objects;
    auto at = painted.end();
    if (owners.second != SIZE_MAX)
      for (auto it = painted.begin(); it != painted.end(); ++it)
        if (it->first == owners.second) at = it + 1;
    painted.insert(at, {owners.second, SvgItem{SvgItemKind::Path, std::move(bar)}});
  }
  paint_box = nullptr;
  hold_hidden(node, moved_subpaths(hidden_glyphs.subpaths, group.transform));
  text_box = cells;
  if (painted.empty() && pictures.empty()) return {};
  std::vector<SvgItem> out;
  if (std::all_of(painted.begin(), painted.end(), [](const auto& p) { return p.first == SIZE_MAX; })) {
    for (auto& [owner, item] : painted) group.children.push_back(std::move(item));
    if (pictures.empty()) {
      out.push_back({SvgItemKind::VectorGroup, std::move(group)});
      return out;
    }
    // With pictures beside them the glyphs keep the text's placement; its opacity and
    // blending spread over both below.
    SvgGroup glyphs;
    glyphs.name = group.name, glyphs.transform = group.transform, glyphs.children = std::move(group.children);
    if (!glyphs.children.empty()) out.push_back({SvgItemKind::VectorGroup, std::move(glyphs)});
    painted.clear();
  }
  // A tspan or textPath with a filter, clip path, mask or opacity of its own: its glyphs (each
  // run of them in paint order) take it as a group of their own, measured by their own cells.
  // The group fades by the opacities of the parts it lies in, its own among them.
  const VectorTransform parent_ctm = compose_transforms(ctm, invert_transform(own));
  for (std::size_t k = 0; k < painted.size();) {
    const std::size_t owner = painted[k].first;
    SvgGroup part;
    part.name = owner == SIZE_MAX ? group.name : fmt::format("{} part", group.name);
    part.transform = own;
    for (; k < painted.size() && painted[k].first == owner; ++k) part.children.push_back(std::move(painted[k].second));
    std::vector<SvgItem> items;
    items.push_back({SvgItemKind::VectorGroup, std::move(part)});
    if (owner != SIZE_MAX) {
      const Style& es = styles[owner].style;
      // The filter region spans the part's glyph cells; a clip path or mask measures its
      // outlines, as on a whole text.
      const std::vector<SubPath> outlines = all_geometry(items, invert_transform(own));
      std::vector<SubPath> box = cells_of([&](const Placed& p) { return styles[chars[p.ch].style].effect_owner == owner; });
      if (box.empty()) box = outlines;
      float fade = styles[owner].part_opacity;
      if (!es.filter.empty() && !filter_steps(es).empty() && !in_clip) {
        items = filtered(std::move(items), {}, es, parent_ctm, ctm, nullptr, false, &box);
        if (error) return {};
        if (items.size() == 1 && items[0].kind == SvgItemKind::Image) {
          // The picture a filter made takes the part's own opacity with its clips.
          fade = es.opacity > 0 ? fade / es.opacity : 1.0f;
          if (!pixel_clips(std::get<SvgImage>(items[0].payload), es, ctm, outlines)) items.clear();
        } else if (!apply_clips(items, es, own, ctm, outlines, group.name)) {
          items.clear();
        }
      } else {
        if (!es.filter.empty() && !in_clip) ++counts.filters_ignored;
        if (!apply_clips(items, es, own, ctm, outlines, group.name)) items.clear();
      }
      if (error) return {};
      if (fade < 1) spread_compositing(items, fade, BlendMode::Normal);
    }
    for (SvgItem& item : items) out.push_back(std::move(item));
  }
  for (SvgItem& picture : pictures) out.push_back(std::move(picture));
  // The text's own opacity and blending: over the whole of it where it stays vector, on each
  // picture a filter made of a part.
  if (!has_image(out)) {
    SvgGroup whole;
    whole.name = group.name, whole.opacity = group.opacity, whole.blend = group.blend;
    whole.children = std::move(out);
    out.clear();
    out.push_back({SvgItemKind::VectorGroup, std::move(whole)});
    return out;
  }
  spread_compositing(out, group.opacity, group.blend);
  return out;
}

}  // namespace quoril::svg_read
