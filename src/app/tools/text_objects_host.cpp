/*
 * Turns the settings of live text objects into vector outlines, glyph placements and caret
 * positions, and carries edits of those settings into the document with undo. A text object keeps
 * its settings beside the subpaths made from them, so an edit changes a copy of the settings,
 * brings it into range, lays it out again and stores both together. Layout picks a face, builds a
 * text block with font runs, breaks it into lines and places these in rows or along a baseline.
 * Outlines, exported glyphs and carets each repeat the placement arithmetic, so a change to
 * alignment or line position has to be made in all of them. Successive edits of one held control
 * share an undo step through the run record kept in the app.
 */
#include "app/tools/text_objects_host.h"

#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "ui/color_panels/paint_defaults.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_tool_host.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "edit/undo_history.h"
#include "vector/leaf_walkers.h"
#include "vector/replacement.h"
#include "app/ui_access.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/object_selection.h"
#include "document/layer_tree.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/localisation.h"
#include "ui/commands/vector_commands.h"
#include "text/face_metrics.h"
#include "text/glyph_outline.h"
#include "text/text_layout.h"
#include "ui/text/text_param_spec.h"
#include "ui/text/text_style_controls.h"
#include "text/text_block.h"
#include "ui/tools/vector_panel_state.h"

namespace quoril {

namespace {

// Bounds baseline coordinates, frame sizes and path offsets alike: layout refuses a baseline
// beyond it, while sanitising clamps the other values to it.
constexpr float kCoordinateLimit = 1'000'000.0f;
constexpr float kSamePoint = 0.001f;

// Compares each axis by itself, so the tolerance is a small square around the point and not a
// circle.
bool near(VectorPoint a, VectorPoint b) { return std::abs(a[0] - b[0]) <= kSamePoint && std::abs(a[1] - b[1]) <= kSamePoint; }

// One glyph contour (y up, from the glyph origin) as a closed path of corner anchors through
// `place`, which maps a contour point into the object's coordinates.
template <typename Place>
void add_contour(const GlyphContour& contour, Place&& place, std::vector<SubPath>& out) {
  if (contour.points.empty()) return;
  SubPath sp;
  sp.closed = true;
  // An anchor starts with both handles on its own position, which means a straight side; a handle
  // moves away only when a curve segment supplies a control point for it.
  const VectorPoint first = place(contour.points[0]);
  sp.anchors.push_back({first, first, first});
  // After the start point the contour is read in threes: first control, second control, end point.
  // Seven points give i = 1 and i = 4, so two segments and three anchors; an incomplete group at
  // the end is ignored.
  for (std::size_t i = 1; i + 2 < contour.points.size(); i += 3) {
    sp.anchors.back().out_handle = place(contour.points[i]);
    const VectorPoint end = place(contour.points[i + 2]);
    sp.anchors.push_back({end, place(contour.points[i + 1]), end});
  }
  if (sp.anchors.size() < 2) return;
  // A contour that returns to its start would leave two anchors on one spot. The last one's
  // incoming handle is moved to the first before it is dropped, otherwise the closing curve would
  // lose its shape. With just two anchors nothing is merged, since a single anchor could not carry
  // the loop.
  if (sp.anchors.size() > 2 && near(sp.anchors.back().pos, sp.anchors.front().pos)) {
    sp.anchors.front().in_handle = sp.anchors.back().in_handle;
    sp.anchors.pop_back();
  }
  out.push_back(std::move(sp));
}

// The block form of a text object's type settings, which layout and the runs read.
TextBlock block_of(const LiveText& text) {
  TextBlock block;
  block.text = text.text;
  block.family = text.family;
  block.bold = text.bold;
  block.italic = text.italic;
  block.size = text.size;
  block.align = text.align;
  block.tracking = text.tracking;
  block.line_spacing = text.line_spacing;
  block.spans = text.spans;
  // Only area text hands its width to the block; for the other layouts a stored width has no
  // effect on line breaking.
  if (text.layout == TextLayoutKind::Area) block.box_width = text.width;
  return block;
}

// Where each line starts across the text: nothing for left and justified lines, half the
// room for centred ones and all of it for right-aligned ones.
float align_offset(std::uint8_t align, float room) {
  // Room may be negative when a line is wider than its frame: a 130 wide line centred in 100
  // starts at -15 and sticks out equally on both sides. Room that is not finite falls back to the
  // left edge.
  if (!std::isfinite(room)) return 0.0f;
  return align == 1 ? room / 2.0f : align == 2 ? room : 0.0f;
}

// The layout settings of the text's block form, with the text's own kerning choice.
TextLayoutParams vector_text_params(const LiveText& text, const TextBlock& block) {
  // Kerning is set after the block's parameters are made because block_of doesn't carry it over.
  TextLayoutParams params = text_layout_params(block);
  params.kerning = text.kerning;
  return params;
}

bool baseline_usable(const LiveText& text) {
  // Two points are the least that give a direction, and the arc length code reads the last element
  // without checking for an empty list. The upper bound limits the work done for each layout.
  if (text.baseline.size() < 2 || text.baseline.size() > 16384) return false;
  if (!std::isfinite(text.start) || !std::isfinite(text.offset)) return false;
  return std::ranges::all_of(text.baseline, [](VectorPoint p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::abs(p[0]) <= kCoordinateLimit && std::abs(p[1]) <= kCoordinateLimit;
  });
}

// The face a text lays out in; none when it has no face or its numbers, box or baseline
// allow no layout.
SharedFontFace layout_face(FontRegistry& registry, const LiveText& text) {
  SharedFontFace face = text_object_face(registry, text);
  // These tests refuse bad numbers where sanitize_vector_text repairs them, so settings that never
  // went through an edit are still checked here before they reach layout.
  if (!face || text.text.size() > kMaxVectorTextBytes || !std::isfinite(text.size) || !std::isfinite(text.tracking) ||
      !std::isfinite(text.line_spacing))
    return nullptr;
  if (text.layout == TextLayoutKind::Area &&
      !(std::isfinite(text.width) && std::isfinite(text.height) && text.width >= 1 && text.height >= 1))
    return nullptr;
  if (text.layout == TextLayoutKind::OnPath && !baseline_usable(text)) return nullptr;
  return face;
}

// The baseline in reading order with the arc length at each of its points.
struct BaselineArcs {
  std::vector<VectorPoint> points;
  // Has one entry for each point, starts at 0 and never decreases; repeated points give equal
  // neighbours. total() needs at least one entry, which baseline_usable ensures.
  std::vector<double> arc;
  double total() const { return arc.back(); }
  // The point at arc length `at` and the unit direction of its segment: cx, cy, ux, uy.
  std::optional<std::array<double, 4>> at(double along) const {
    // Finds the first point lying beyond the distance, so the segment ends there. With arcs 0, 10,
    // 10, 30 a distance of 10 gives index 3, which steps over the zero-length segment; 30 itself
    // finds nothing beyond and is held at the last index. A negative distance gives index 0, and
    // so no point.
    const auto seg = std::min<std::size_t>(std::upper_bound(arc.begin(), arc.end(), along) - arc.begin(), arc.size() - 1);
    if (seg == 0) return std::nullopt;
    const VectorPoint a = points[seg - 1], b = points[seg];
    const double length = arc[seg] - arc[seg - 1];
    // A segment this short has no usable direction, and dividing by its length would blow up the
    // unit vector.
    if (length < 1e-6) return std::nullopt;
    const double ux = (b[0] - a[0]) / length, uy = (b[1] - a[1]) / length, t = along - arc[seg - 1];
    return std::array<double, 4>{a[0] + ux * t, a[1] + uy * t, ux, uy};
  }
};
BaselineArcs baseline_arcs(const LiveText& text) {
  BaselineArcs b{text.baseline, std::vector<double>(text.baseline.size(), 0.0)};
  // Reversing the points before measuring makes start and alignment count from the other end. It
  // also turns the segment directions round, so the glyphs stand on the other side of the path.
  if (text.reverse) std::ranges::reverse(b.points);
  for (std::size_t i = 1; i < b.points.size(); ++i)
    b.arc[i] = b.arc[i - 1] + std::hypot(double(b.points[i][0] - b.points[i - 1][0]), double(b.points[i][1] - b.points[i - 1][1]));
  return b;
}

// Text along the baseline: one line, each glyph centred on the point at its centre's arc
// length and turned with that segment.
void place_on_path(const TextBlockLayout& layout, LiveText& text, std::vector<SubPath>& out) {
  const BaselineArcs line_arcs = baseline_arcs(text);
  const double total = line_arcs.total();
  // A baseline whose points all coincide can't hold a glyph. Returning here leaves the overflow
  // flag as the caller set it.
  if (!std::isfinite(total) || total <= 1e-6) return;
  for (const TextLine& line : layout.lines) {
    if (!line.glyphs) continue;
    // Alignment shares out what is left after the start distance. With a path of 300, a start of
    // 20 and a line of 200 the room is 80, so centred text begins at 40 + 20 = 60.
    const double lead = align_offset(text.align, float(total - text.start - line.width)) + text.start;
    for (const ShapedGlyph& g : *line.glyphs) {
      const GlyphStyle& gs = layout.glyph_styles.at(g.style);
      if (!gs.font) continue;
      const double scale = face_scale(*gs.font, gs.size);
      // Outlines are fetched before the range test because that test needs to know whether the
      // glyph draws anything: a space past the end of the path should not report overflow.
      const std::vector<GlyphContour> contours = glyph_outline(*gs.font, g.glyph, scale);
      const double s = lead + g.x, w = g.advance, mid = s + w / 2.0;
      // A glyph has to fit whole, from its left edge to its advance; it is left out and not cut.
      // The 0.01 absorbs rounding, so a line exactly as long as the path keeps its last glyph.
      if (s < 0.0 || mid > total || s + w > total + 0.01) {
        if (!contours.empty()) text.overflow = true;
        continue;
      }
      const auto spot = line_arcs.at(mid);
      if (!spot) continue;
      const auto [cx, cy, ux, uy] = *spot;
      for (const GlyphContour& c : contours)
        add_contour(c, [&](const std::array<float, 2>& p) {
          // Distances are taken from the middle of the advance because the glyph turns about that
          // point. Contours have y up and objects y down, hence the minus sign; on a baseline
          // running left to right a positive offset moves the text down.
          const double along = p[0] - w / 2.0, across = -(p[1] + g.y) + text.offset;
          return VectorPoint{float(cx + ux * along - uy * across), float(cy + uy * along + ux * across)};
        }, out);
    }
  }
}

bool is_text(const VectorObject& o) { return o.live && std::holds_alternative<LiveText>(*o.live); }
bool is_clone(const VectorObject& o) { return o.live && std::holds_alternative<LiveClone>(*o.live); }

// Whether an editable leaf of the selection (inside selected groups too) is a linked clone.
bool selection_holds_clone(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool selected_above) {
  for (const VectorNodeRef& n : nodes) {
    // A hidden or locked group is skipped with everything in it, even when a node inside is
    // selected. edit_selected_text applies the same test, so this check looks at the same nodes an
    // edit could reach.
    if (n->hidden() || n->locked()) continue;
    const bool selected = selected_above || ids.contains(n->id());
    if (const VectorGroup* g = n->group()) {
      if (selection_holds_clone(g->children, ids, selected)) return true;
    } else if (selected && is_clone(*n->object())) {
      return true;
    }
  }
  return false;
}

// Calls `edit` on every selected visible, unlocked text object in `nodes` (made editable
// first); true when any changed. `edit` answers whether it changed the object, and may stop
// the walk by setting `stop`.
template <typename Edit>
bool edit_selected_text(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool selected_above, Edit& edit,
                        bool& stop) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    // What was changed before the stop is still reported as changed; it's up to the caller to
    // throw the result away, as edit_text_objects does after a refusal.
    if (stop) return changed;
    if (slot->hidden() || slot->locked()) continue;
    const bool selected = selected_above || ids.contains(slot->id());
    if (const VectorGroup* g = slot->group()) {
      // The walk goes through a copy of the child list, and the group is made editable only when
      // something inside it changed. Groups without a change stay as they are in the tree.
      VectorNodeList children = g->children;
      if (!edit_selected_text(children, ids, selected, edit, stop)) continue;
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    } else if (selected && is_text(*slot->object())) {
      // `edit` works on a copy, so an edit that answers false may leave the copy half changed
      // without touching the tree.
      VectorObject copy = *slot->object();
      if (!edit(copy, stop)) continue;
      make_node_editable(slot).payload = std::move(copy);
      changed = true;
    }
  }
  return changed;
}

// One edit per editable graphic layer whose selected text objects `edit` changed.
template <typename Edit>
std::vector<SceneChange> edit_selected_layers(const DocumentsPart& app, const std::set<std::uint64_t>& ids, Edit& edit) {
  std::vector<SceneChange> changes;
  const DocumentLayers& doc = app.live->content.layers_state;
  bool stop = false;
  for (std::size_t i = 0; i < doc.layers.size() && !stop; ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    // The edit runs on a separate list. The layer's own nodes stay untouched and become the
    // "before" side of the change; nothing is written to the document here.
    VectorNodeList work = doc.layers[i].graphic->nodes;
    if (edit_selected_text(work, ids, false, edit, stop))
      changes.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id, std::move(work)});
  }
  return changes;
}

}  // namespace

SharedFontFace text_object_face(FontRegistry& registry, const LiveText& text) {
  std::optional<std::size_t> family;
  // An empty family name means the registry's default. A name that isn't in the registry gives no
  // face at all instead of the default, so that callers can tell the user which font is missing.
  if (text.family.empty()) {
    family = registry.default_family();
  } else {
    for (std::size_t i = 0; i < registry.families().size() && !family; ++i)
      if (equal_ignoring_ascii_case(registry.families()[i].name, text.family)) family = i;
  }
  return family ? load_font_face(registry, *family, text.bold, text.italic) : nullptr;
}

namespace {

// Two lines whose glyphs, styles and fonts are the same draw the same curves.
bool same_line_glyphs(const TextLine& a, const TextBlockLayout& la, const TextLine& b, const TextBlockLayout& lb) {
  // Lines without a glyph list never match, not even each other; they are simply outlined again,
  // which gives an empty result.
  if (!a.glyphs || !b.glyphs || a.glyphs->size() != b.glyphs->size()) return false;
  for (std::size_t i = 0; i < a.glyphs->size(); ++i) {
    const ShapedGlyph& g = (*a.glyphs)[i];
    const ShapedGlyph& h = (*b.glyphs)[i];
    // The style indices are checked against both layouts before they are used below. Glyph
    // positions count from the line's own start, so a line that only moved up or down still
    // matches.
    if (g.glyph != h.glyph || g.x != h.x || g.y != h.y || g.style != h.style || g.style >= la.glyph_styles.size() ||
        h.style >= lb.glyph_styles.size())
      return false;
    const GlyphStyle& s = la.glyph_styles[g.style];
    const GlyphStyle& t = lb.glyph_styles[h.style];
    if (s.font != t.font || s.size != t.size) return false;
  }
  return true;
}

// The settings a layout depends on besides the text itself.
bool same_settings(const LiveText& a, const LiveText& b) {
  LiveText x = a, y = b;
  x.text.clear();
  y.text.clear();
  // Overflow is a result of layout and not a setting. Left in the comparison, it would block reuse
  // whenever the previous layout had run out of room.
  x.overflow = y.overflow = false;
  return x == y;
}

// One line's outlines about its own origin (its left end on the baseline).
std::vector<SubPath> line_outlines(const TextLine& line, const TextBlockLayout& layout) {
  // Keeping the outlines relative to the line's origin is what makes them reusable: a new
  // alignment or row needs only a shift by place_line.
  std::vector<SubPath> out;
  if (!line.glyphs) return out;
  for (const ShapedGlyph& g : *line.glyphs) {
    const GlyphStyle& gs = layout.glyph_styles.at(g.style);
    if (!gs.font) continue;
    for (const GlyphContour& c : glyph_outline(*gs.font, g.glyph, face_scale(*gs.font, gs.size)))
      add_contour(c, [&](const std::array<float, 2>& p) { return VectorPoint{g.x + p[0], -(g.y + p[1])}; }, out);
  }
  return out;
}

void place_line(const std::vector<SubPath>& line, float x0, float baseline, std::vector<SubPath>& out) {
  auto moved = [&](VectorPoint p) { return VectorPoint{x0 + p[0], baseline + p[1]}; };
  // The subpath is taken by value on purpose, since the source outlines may be shared with the
  // reuse record and must stay at the origin. Handles are absolute points, so they move with their
  // anchor.
  for (SubPath sp : line) {
    for (Anchor& a : sp.anchors) {
      a.pos = moved(a.pos);
      a.in_handle = moved(a.in_handle);
      a.out_handle = moved(a.out_handle);
    }
    out.push_back(std::move(sp));
  }
}

}  // namespace

std::vector<SubPath> layout_vector_text(FontRegistry& registry, LiveText& text, VectorTextReuse* reuse) {
  std::vector<SubPath> out;
  // Starting from overflow means that an early return, for a missing face or a failed layout,
  // leaves non-empty text marked as not shown.
  text.overflow = !text.text.empty();  // until the text is placed
  const SharedFontFace face = layout_face(registry, text);
  if (!face) return out;
  const bool area = text.layout == TextLayoutKind::Area, on_path = text.layout == TextLayoutKind::OnPath;
  const TextBlock block = block_of(text);
  const FontRunList runs = build_text_block_runs(block, face, registry);
  const TextLayoutParams params = vector_text_params(text, block);
  // Reuse needs the same face and settings, so that the text is the one thing that can differ.
  // Path text is laid out in full each time and leaves the record alone.
  const bool reusable = reuse && !on_path && reuse->layout && reuse->face == face && same_settings(reuse->text, text);
  const auto layout = reusable ? relayout_text_block(*reuse->layout, reuse->text.text, text.text, runs, params)
                               : layout_text_block(block.text, runs, params);
  if (!layout) return out;
  text.overflow = false;
  if (on_path) {
    place_on_path(*layout, text, out);
    return out;
  }
  // Point text has no frame, so its lines align within the widest one: with a widest line of 200,
  // a centred line of 120 starts at 40.
  float widest = 0.0f;
  for (const TextLine& line : layout->lines) widest = std::max(widest, line.width);
  std::vector<std::shared_ptr<const std::vector<SubPath>>> lines(layout->lines.size());
  // Lines before an edit keep their index, lines after it move by the change in line count.
  const std::ptrdiff_t moved_by = reusable ? std::ptrdiff_t(layout->lines.size()) - std::ptrdiff_t(reuse->lines.size()) : 0;
  auto kept_line = [&](std::size_t k) -> std::shared_ptr<const std::vector<SubPath>> {
    if (!reusable) return nullptr;
    for (const std::ptrdiff_t old : {std::ptrdiff_t(k), std::ptrdiff_t(k) - moved_by})
      if (old >= 0 && std::size_t(old) < reuse->lines.size() && std::size_t(old) < reuse->layout->lines.size() &&
          same_line_glyphs(layout->lines[k], *layout, reuse->layout->lines[std::size_t(old)], *reuse->layout))
        return reuse->lines[std::size_t(old)];
    return nullptr;
  };
  for (std::size_t k = 0; k < layout->lines.size(); ++k) {
    const TextLine& line = layout->lines[k];
    const bool has_glyphs = line.glyphs && !line.glyphs->empty();
    // Lines that won't fit in the frame get their outlines stored too, because the record needs
    // one entry for each layout line to be indexed correctly next time.
    lines[k] = kept_line(k);
    if (!lines[k]) lines[k] = std::make_shared<const std::vector<SubPath>>(line_outlines(line, *layout));
    // The whole row has to fit: in a frame 100 high with a line height of 30, the third row ends
    // at 90 and is kept, the fourth would end at 120 and is dropped. Dropped rows without glyphs,
    // such as trailing empty lines, don't count as overflow.
    if (area && (k + 1) * layout->line_height > text.height + 0.01f) {
      if (has_glyphs) text.overflow = true;
      continue;
    }
    // A line that is too wide is reported but still drawn, unlike a row that is too low.
    if (area && line.width > text.width + 0.01f) text.overflow = true;
    if (!has_glyphs) continue;
    const float x0 = align_offset(text.align, (area ? text.width : widest) - line.width);
    const float baseline = float(k) * layout->line_height + layout->ascent;
    place_line(*lines[k], x0, baseline, out);
  }
  // Written last because kept_line reads the old record until the loop is done. Earlier returns
  // don't get here, so a failed layout keeps the previous record.
  if (reuse) *reuse = VectorTextReuse{face, text, std::move(*layout), std::move(lines)};
  return out;
}

namespace {

// The characters each glyph of a line stands for: the first glyph of a cluster takes the
// cluster's bytes, the others none.
std::vector<std::string> glyph_characters(const TextLine& line, const std::string& block_text) {
  std::vector<std::string> out;
  if (!line.glyphs) return out;
  std::vector<std::uint64_t> clusters;
  for (const ShapedGlyph& g : *line.glyphs) clusters.push_back(g.cluster);
  // Glyphs come in visual order, where clusters can run backwards in right-to-left text. Sorting
  // them lets each cluster end where the next higher one begins.
  std::sort(clusters.begin(), clusters.end());
  clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
  std::vector<bool> taken(clusters.size(), false);
  for (const ShapedGlyph& g : *line.glyphs) {
    const auto at = std::size_t(std::lower_bound(clusters.begin(), clusters.end(), g.cluster) - clusters.begin());
    if (taken[at]) {
      out.emplace_back();
      continue;
    }
    taken[at] = true;
    // For a line of 5 bytes with clusters 0, 0, 2, 3, the first glyph gets bytes 0 and 1, the
    // second nothing, the third byte 2 and the last bytes 3 and 4.
    const std::uint64_t end = at + 1 < clusters.size() ? clusters[at + 1] : line.text_length;
    // Clusters count from the line's start, so text_start is added to reach the block's text. The
    // comparison keeps the unsigned subtraction from wrapping round.
    const std::uint64_t from = line.text_start + g.cluster, count = end > g.cluster ? end - g.cluster : 0;
    // substr throws when its start lies beyond the string, hence the test; a count that is too
    // long is simply cut.
    out.push_back(from < block_text.size() ? block_text.substr(std::size_t(from), std::size_t(count)) : std::string());
  }
  return out;
}

}  // namespace

std::vector<PlacedGlyph> layout_vector_text_glyphs(FontRegistry& registry, const LiveText& source) {
  std::vector<PlacedGlyph> out;
  // Works on a copy, since the settings are const here and the overflow flag is of no interest to
  // this caller.
  LiveText text = source;
  const SharedFontFace face = layout_face(registry, text);
  if (!face) return out;
  const bool area = text.layout == TextLayoutKind::Area, on_path = text.layout == TextLayoutKind::OnPath;
  const TextBlock block = block_of(text);
  const FontRunList runs = build_text_block_runs(block, face, registry);
  const auto layout = layout_text_block(block.text, runs, vector_text_params(text, block));
  if (!layout) return out;
  // Pixels an em of the glyph's face at its size.
  auto em = [&](const GlyphStyle& gs) { return double(face_scale(*gs.font, gs.size)) * gs.font->units_per_em; };
  // The six numbers map a glyph point (x, y), in ems with y up, to the object: x' = m0 x + m2 y +
  // m4 and y' = m1 x + m3 y + m5.
  auto place = [&](const ShapedGlyph& g, const GlyphStyle& gs, const std::string& chars, std::array<double, 6> m) {
    out.push_back({gs.font, g.glyph, {float(m[0]), float(m[1]), float(m[2]), float(m[3]), float(m[4]), float(m[5])}, chars});
  };
  if (on_path) {
    // As place_on_path lays the outlines: each glyph centred on its arc length, turned with
    // the segment it sits on.
    const BaselineArcs line_arcs = baseline_arcs(text);
    const double total = line_arcs.total();
    if (!std::isfinite(total) || total <= 1e-6) return out;
    for (const TextLine& line : layout->lines) {
      if (!line.glyphs) continue;
      const std::vector<std::string> chars = glyph_characters(line, block.text);
      const double lead = align_offset(text.align, float(total - text.start - line.width)) + text.start;
      for (std::size_t k = 0; k < line.glyphs->size(); ++k) {
        const ShapedGlyph& g = (*line.glyphs)[k];
        const GlyphStyle& gs = layout->glyph_styles.at(g.style);
        if (!gs.font) continue;
        const double s = lead + g.x, w = g.advance, mid = s + w / 2.0;
        // This must stay the same test as in place_on_path, or the glyph list would hold
        // characters whose outlines aren't drawn.
        if (s < 0.0 || mid > total || s + w > total + 0.01) continue;
        const auto spot = line_arcs.at(mid);
        if (!spot) continue;
        const auto [cx, cy, ux, uy] = *spot;
        // This is place_on_path's mapping multiplied out, with the shift across the baseline moved
        // into the last two numbers. On a level baseline (ux = 1, uy = 0) it becomes {k, 0, 0, -k,
        // cx - w/2, cy - lift}, the form used for rows below.
        const double k_em = em(gs), lift = double(g.y) - text.offset;
        place(g, gs, chars[k],
              {ux * k_em, uy * k_em, uy * k_em, -ux * k_em, cx - ux * w / 2.0 + uy * lift, cy - uy * w / 2.0 - ux * lift});
      }
    }
    return out;
  }
  float widest = 0.0f;
  for (const TextLine& line : layout->lines) widest = std::max(widest, line.width);
  for (std::size_t k = 0; k < layout->lines.size(); ++k) {
    const TextLine& line = layout->lines[k];
    if (!line.glyphs || line.glyphs->empty()) continue;
    // Leaves out the same rows as layout_vector_text, using the same 0.01 tolerance.
    if (area && (k + 1) * layout->line_height > text.height + 0.01f) continue;
    const float x0 = align_offset(text.align, (area ? text.width : widest) - line.width);
    const float baseline = float(k) * layout->line_height + layout->ascent;
    const std::vector<std::string> chars = glyph_characters(line, block.text);
    for (std::size_t i = 0; i < line.glyphs->size(); ++i) {
      const ShapedGlyph& g = (*line.glyphs)[i];
      const GlyphStyle& gs = layout->glyph_styles.at(g.style);
      if (!gs.font) continue;
      const double k_em = em(gs);
      place(g, gs, chars[i], {k_em, 0, 0, -k_em, double(x0) + g.x, double(baseline) - g.y});
    }
  }
  return out;
}

std::expected<std::vector<SubPath>, std::string> check_font_available(FontRegistry& registry, LiveText& text,
                                                                      VectorTextReuse* reuse) {
  // Text length and missing font are checked here first because layout_vector_text answers both
  // with empty outlines, from which no message could be made. Any other failed layout still counts
  // as success, with no subpaths and the overflow flag set.
  if (text.text.size() > kMaxVectorTextBytes)
    return std::unexpected(tr_args("text.edit.split_long", {{"bytes", std::to_string(kMaxVectorTextBytes)}}));
  if (!text_object_face(registry, text)) return std::unexpected(tr_args("text.edit.font_unavailable", {{"family", text.family}}));
  return layout_vector_text(registry, text, reuse);
}

void convert_text_to_paths(ToolsPart& app) {
  // Pending edits are finished before the selection is read, since finishing them may change the
  // objects that the ids and layers below refer to.
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    // One linked clone in the selection refuses the whole command. The check covers all layers
    // before anything is edited, so there is no partial conversion.
    if (object_layer_reachable(doc, i) && selection_holds_clone(doc.layers[i].graphic->nodes, ids, false)) {
      show_notice(app, std::string(tr("vpanel.linked.title")), std::string(tr("vpanel.linked.body")));
      return;
    }
  }
  // Dropping the live settings is the entire conversion: the subpaths from the last layout stay in
  // the object, so it looks the same but can no longer be edited as text.
  auto drop_text = [](VectorObject& o, bool&) {
    o.live.reset();
    return true;
  };
  (void)commit_edited_objects(app, edit_selected_layers(app, ids, drop_text));
}

void sanitize_vector_text(LiveText& t) {
  // The finite test is needed because std::clamp hands NaN straight back. Infinities take the
  // fallback as well, not the nearest limit.
  auto in = [](float v, float lo, float hi, float otherwise) { return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise; };
  t.size = in(t.size, kTextSizeMin, kTextSizeMax, 48.0f);
  t.tracking = in(t.tracking, kTextTrackingMin, kTextTrackingMax, 0.0f);
  t.line_spacing = in(t.line_spacing, kTextLineSpacingMin, kTextLineSpacingMax, 1.0f);
  // Only the numbers the current layout uses are repaired; a frame size left over on point text
  // stays as it is until the layout changes.
  if (t.layout == TextLayoutKind::Area) {
    t.width = in(t.width, 1.0f, kCoordinateLimit, 320.0f);
    t.height = in(t.height, 1.0f, kCoordinateLimit, 160.0f);
  } else if (t.layout == TextLayoutKind::OnPath) {
    t.start = in(t.start, -kCoordinateLimit, kCoordinateLimit, 0.0f);
    t.offset = in(t.offset, -kCoordinateLimit, kCoordinateLimit, 0.0f);
  }
  // Span ends are counted in characters, not bytes, so the limit is the character count of the
  // text as it now stands.
  normalize_text_spans(t.spans, text_char_count(t.text));
  for (TextSpan& span : t.spans)
    if (span.size) span.size = std::clamp(*span.size, kMinSpanSize, kMaxSpanSize);
}

void apply_text_edit(LiveText& t, const TextObjectEdit& edit) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, text_edit::Text>) {
          // The spans are adjusted by comparing old and new text, so this has to run before the
          // text is replaced.
          text_change_span(t.spans, t.text, e.value);
          t.text = e.value;
        } else if constexpr (std::is_same_v<E, text_edit::Family>) t.family = e.value;
        else if constexpr (std::is_same_v<E, text_edit::Bold>) t.bold = e.value;
        else if constexpr (std::is_same_v<E, text_edit::Italic>) t.italic = e.value;
        else if constexpr (std::is_same_v<E, text_edit::Size>) t.size = e.value;
        else if constexpr (std::is_same_v<E, text_edit::Align>) t.align = e.value <= 3 ? e.value : 0;
        else if constexpr (std::is_same_v<E, text_edit::Tracking>) t.tracking = e.value;
        else if constexpr (std::is_same_v<E, text_edit::LineSpacing>) t.line_spacing = e.value;
        else if constexpr (std::is_same_v<E, text_edit::Kerning>) t.kerning = e.value;
        else if constexpr (std::is_same_v<E, text_edit::StyleRange>)
          apply_span_patch(t.spans, e.a, e.b, e.patch, text_char_count(t.text));
        else {
          // All the frame values are taken over whatever the kind, so the edit must carry the ones
          // it wants to keep. An unknown kind becomes point text.
          const TextObjectLayout& l = e.value;
          t.layout = l.kind == 1 ? TextLayoutKind::Area : l.kind == 2 ? TextLayoutKind::OnPath : TextLayoutKind::Point;
          t.width = l.width;
          t.height = l.height;
          t.baseline = l.baseline;
          t.start = l.start;
          t.offset = l.offset;
          t.reverse = l.reverse;
        }
      },
      edit);
  // Runs after every kind of edit, so each caller gets settings in range, and spans that fit the
  // text, without further steps.
  sanitize_vector_text(t);
}

std::optional<float> text_size_ratio(FontRegistry& registry, const LiveText& text) {
  const SharedFontFace face = text_object_face(registry, text);
  if (!face || face->units_per_em == 0) return std::nullopt;
  // The descender is normally negative, so subtracting it gives the full height: 1900 and -500
  // over 2048 units give about 1.17. The test below is written as a negation so that NaN fails it
  // too.
  const float ratio = float(int(face->ascender) - int(face->descender)) / float(face->units_per_em);
  if (!(ratio > 0.0f) || !std::isfinite(ratio)) return std::nullopt;
  return ratio;
}

TextObjectEdit text_edit_for(FontRegistry& registry, const LiveText& text, const TextObjectEdit& edit) {
  const auto* size = std::get_if<text_edit::Size>(&edit);
  // Only size edits are converted. With a ratio of 1.2 a typed 40 is stored as 48; without a
  // usable ratio, or with a value that isn't finite, the edit passes through unchanged.
  if (!size || !std::isfinite(size->value)) return edit;
  const auto ratio = text_size_ratio(registry, text);
  return ratio ? TextObjectEdit{text_edit::Size{size->value * *ratio}} : edit;
}

void apply_text_edit_as_typed(FontRegistry& registry, LiveText& text, const TextObjectEdit& edit) {
  const bool face_change = std::holds_alternative<text_edit::Family>(edit) ||
                           std::holds_alternative<text_edit::Bold>(edit) ||
                           std::holds_alternative<text_edit::Italic>(edit);
  // The old ratio has to be read before the edit replaces the family or style it depends on.
  const auto before = face_change ? text_size_ratio(registry, text) : std::nullopt;
  apply_text_edit(text, text_edit_for(registry, text, edit));
  if (!before) return;
  if (const auto after = text_size_ratio(registry, text); after && *after != *before) {
    // Keeps the typed size steady across a change of face: 48 stored at a ratio of 1.2 was typed
    // as 40, so a face with 1.5 stores 60. The result can leave the allowed range, hence the
    // second sanitising.
    text.size = text.size / *before * *after;
    sanitize_vector_text(text);
  }
}

// The edits of one held typography control (typing in the text field, dragging the size):
// the first records the undo step, the rest continue it while the control stays held and
// nothing else changed the document.
struct TextPanelRun {
  std::vector<std::size_t> kinds;
  std::set<std::uint64_t> ids;
  // The undo depth and change counter as they were after the run's latest edit. If either has
  // moved, something else has touched the document and the next edit has to record its own step.
  std::size_t undo_size = 0;
  std::uint64_t change_counter = 0;
};

namespace {

std::vector<std::size_t> edit_kinds(const TextObjectEdits& edits) {
  std::vector<std::size_t> kinds;
  for (const TextObjectEdit& e : edits) kinds.push_back(e.index());
  // Sorted and without repeats, so that two lists of edits compare equal when they set the same
  // properties, whatever their order or values.
  std::ranges::sort(kinds);
  const auto dup = std::ranges::unique(kinds);
  kinds.erase(dup.begin(), dup.end());
  return kinds;
}

// The edits a control makes while it is held: the text field's keystrokes and the drags of
// the size, tracking, line spacing and frame rows. Clicked choices are a step each.
bool held_control_edit(const TextObjectEdit& e) {
  return std::holds_alternative<text_edit::Text>(e) || std::holds_alternative<text_edit::Size>(e) ||
         std::holds_alternative<text_edit::Tracking>(e) || std::holds_alternative<text_edit::LineSpacing>(e) ||
         std::holds_alternative<text_edit::Layout>(e);
}

// Puts the edited trees in their layers without a new undo step: the newest step, recorded
// by the run's first edit, already holds the trees as they were before the run.
void continue_text_panel_run(DocumentsPart& app, std::vector<SceneChange> changes) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  for (SceneChange& change : changes)
    for (std::size_t i = 0; i < layers.layers.size(); ++i)
      if (layers.layers[i].id == change.layer_id && layers.layers[i].graphic) {
        // Clones are brought up to date in the new tree before it is shown, so the artwork is
        // never painted with clones of the old text. The tree is then moved into the layer, which
        // is why the inner loop must end there.
        sync_linked_clones(change.after, std::nullopt);
        show_vector_artwork(layers, i, std::move(change.after), app.store, doc.width, doc.height);
        break;
      }
  // Takes the place of the mark that a recorded step would leave. The caller stores the change
  // counter after this call, so the run goes on matching.
  mark_document_changed_outside_undo(*doc.undo_history);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace

void end_text_panel_run(ToolsPart& app) { app.text_panel_run.reset(); }

std::string new_text_family(const FontRegistry& registry, const std::string& type_tool_family) {
  // A remembered family is used only while it is installed, and is returned in its stored
  // spelling. If there is no default family either, the result is empty, which text_object_face
  // again reads as the default.
  if (!type_tool_family.empty())
    for (const FontFamilyEntry& f : registry.families())
      if (equal_ignoring_ascii_case(f.name, type_tool_family)) return type_tool_family;
  const auto fallback = registry.default_family();
  return fallback && *fallback < registry.families().size() ? registry.families()[*fallback].name : std::string();
}

Appearance new_text_appearance(const VectorPaintDefaults& defaults) {
  constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
  std::array<std::uint8_t, 4> colour = kBlack;
  // The default fill is used when it is a plain colour that shows; gradients, full transparency
  // and opaque white become black. The comparison includes alpha, so a half transparent white is
  // kept.
  if (const auto* solid = std::get_if<SolidPaint>(&defaults.fill); solid && solid->rgba[3] != 0 && solid->rgba != kWhite)
    colour = solid->rgba;
  AppearanceItem fill;
  fill.kind = AppearanceRowKind::Fill;
  fill.paint = SolidPaint{colour, std::nullopt, 1.0f};
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  // The stroke row takes the default paint and width but is hidden, so switching it on gives the
  // user's current stroke at once.
  stroke.paint = clone_paint(defaults.stroke);
  stroke.width = defaults.stroke_width;
  stroke.visible = false;
  Appearance out;
  out.rows = {std::move(fill), std::move(stroke)};
  return out;
}

void remember_text_family(AppCore& app, const TextObjectEdits& edits) {
  // With several family edits in one list the last one counts, as it does for the text itself. An
  // empty name is not stored.
  const text_edit::Family* last = nullptr;
  for (const TextObjectEdit& e : edits)
    if (const auto* family = std::get_if<text_edit::Family>(&e)) last = family;
  if (last && !last->value.empty() && last->value != app.settings.vector_text_family)
    app.settings.vector_text_family = last->value;
}

void edit_text_objects(App& app, const TextObjectEdits& edits) {
  if (edits.empty() || !app.live || !app.live->content.undo_history) return;
  // A text being typed on the canvas gets the edits first; if the session takes them, the
  // document's objects and the undo history aren't touched here.
  if (edit_session_typography(app, edits)) return;
  if (!finish_pending_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  poll_font_loading(app);
  FontRegistry& registry = text_font_registry(app);
  std::optional<std::string> refusal;
  auto relayout = [&](VectorObject& o, bool& stop) {
    LiveText text = std::get<LiveText>(*o.live);
    // In list order, so that a size follows the family an earlier edit chose.
    for (const TextObjectEdit& e : edits) apply_text_edit_as_typed(registry, text, e);
    // An edit that sets the value already there counts as no change, so clicking the active choice
    // again leaves no empty undo step.
    if (text == std::get<LiveText>(*o.live)) return false;
    auto outlines = check_font_available(registry, text);
    if (!outlines) {
      // One object that can't be laid out stops the walk for all of them. The changes made so far
      // exist only in copies and are dropped with the message below, so a selection is edited
      // whole or not at all.
      refusal = outlines.error();
      stop = true;
      return false;
    }
    o.subpaths = std::move(*outlines);
    o.live = std::move(text);
    return true;
  };
  std::vector<SceneChange> changes = edit_selected_layers(app, ids, relayout);
  if (refusal) return show_notice(app, std::string(tr("text.edit.cannot_edit")), std::move(*refusal));
  if (changes.empty()) return;
  UndoHistory& history = *app.live->content.undo_history;
  const std::vector<std::size_t> kinds = edit_kinds(edits);
  const TextPanelRun* run = app.text_panel_run.get();
  const bool held = std::ranges::all_of(edits, held_control_edit);
  // The run goes on only if the same properties of the same objects are edited, nothing was
  // recorded or changed in between, and there is nothing to redo. After an undo the history no
  // longer matches, so the next edit starts a step of its own.
  if (held && run && run->kinds == kinds && run->ids == ids && run->undo_size == history.undo.size() &&
      run->change_counter == history.change_counter && history.redo.empty()) {
    continue_text_panel_run(app, std::move(changes));
  } else if (!commit_edited_objects(app, std::move(changes))) {
    app.text_panel_run.reset();
    return;
  }
  // Stored after the commit or continuation, so that the depth and counter include this edit. A
  // clicked choice such as bold clears the run, and a drag that follows it gets its own step.
  if (held) app.text_panel_run = std::make_shared<TextPanelRun>(TextPanelRun{kinds, ids, history.undo.size(), history.change_counter});
  else app.text_panel_run.reset();
  remember_text_family(app, edits);
}

namespace {

TextObjectLayout layout_of(const LiveText& t) {
  TextObjectLayout l;
  // The numbers must agree with those apply_text_edit reads back: 0 point, 1 area, 2 on path.
  l.kind = t.layout == TextLayoutKind::Area ? 1 : t.layout == TextLayoutKind::OnPath ? 2 : 0;
  l.width = t.width;
  l.height = t.height;
  l.baseline = t.baseline;
  l.start = t.start;
  l.offset = t.offset;
  l.reverse = t.reverse;
  return l;
}

}  // namespace

std::optional<TextObjectSummary> typography_summary(const VectorPanelState& frame) {
  // The values describe one text object even when several are selected; `mixed` tells the rows
  // which of them differ.
  if (!frame.typography) return std::nullopt;
  const LiveText& first = *frame.typography;
  TextObjectSummary s;
  s.text = first.text;
  s.family = first.family;
  s.bold = first.bold;
  s.italic = first.italic;
  s.size = first.size;  // as typed
  s.tracking = first.tracking;
  s.line_spacing = first.line_spacing;
  s.align = first.align;
  s.layout = layout_of(first);
  s.kerning = first.kerning;
  s.overflow = frame.typography_overflow;
  // The sections look only for the text names among them.
  s.mixed = frame.mixed_properties;
  return s;
}

void typography_panel_body(App& app, const VectorPanelState& frame, std::vector<AppAction>& actions) {
  // The same header as the other vector tabs: what is being edited, and what differs in it,
  // with the text sections the frame's record gives.
  const ObjectPropertiesSummary props = app.tools_asks.build_object_properties_summary_from(app, frame);
  selection_header(props);
  // The two sections are set together by add_text_sections when the selection has text, so without
  // them the panel offers the text commands instead.
  if (props.text_character && props.text_paragraph) {
    props.text_character(actions);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    props.text_paragraph(actions);
    // Letting go of the field or a slider ends its undo step: the next edit records a new one.
    if (!ImGui::IsAnyItemActive()) end_text_panel_run(app);
    return;
  }
  end_text_panel_run(app);
  ImGui::TextUnformatted(std::string(tr("typo.select_text")).c_str());
  for (const char* id : {"vector.type", "vector.area_text", "vector.path_text"}) {
    const VectorCommandRow* row = find_vector_command(id);
    // Skipping has to happen before BeginDisabled, since each BeginDisabled needs its EndDisabled
    // in the same pass.
    if (!row) continue;
    ImGui::BeginDisabled(vector_requirement_reason(row->requirement, frame.selection_summary).has_value());
    if (ImGui::Button(std::string(vector_command_title(*row)).c_str())) actions.push_back(make_action<ActionTag::VectorCommand>(std::string(id)));
    ImGui::EndDisabled();
  }
}

void add_text_sections(App& app, const VectorPanelState& frame, ObjectPropertiesSummary& summary) {
  const std::optional<TextObjectSummary> text = typography_summary(frame);
  if (!text) return;
  // The interface and the font list are looked up when drawn.
  App* owner = &app;
  // The summary text is captured by value and may outlive the panel state it came from. The app is
  // held by plain pointer, so it has to outlive the returned functions.
  summary.text_character = [owner, text](std::vector<AppAction>& actions) {
    if (UiContext* ui = ui_host_context(*owner)) text_character_section(*ui, *text, installed_font_families(*owner), actions);
  };
  summary.text_paragraph = [owner, text](std::vector<AppAction>& actions) {
    if (UiContext* ui = ui_host_context(*owner)) text_paragraph_section(*ui, *text, actions);
  };
}

std::function<void(std::vector<AppAction>&)> type_row_text_style(const ToolsPart& app, const VectorPanelState& frame) {
  if (!frame.typography) return {};
  const LiveText& text = *frame.typography;
  TextStyleControlsState state;
  state.bold = text.bold;
  state.italic = text.italic;
  state.bold_mixed = text_property_mixed(frame.mixed_properties, "Bold");
  state.italic_mixed = text_property_mixed(frame.mixed_properties, "Italic");
  if (frame.typography_fill) state.color = *frame.typography_fill;
  // Over characters selected in the edited text the toggles show the style of the first of
  // them, as that is what a click turns over.
  if (const auto range = text_edit_range(app); range && range->object == frame.typography_object && range->start < range->end) {
    state.characters_selected = true;
    // The selection is in bytes while spans count characters: in "éab" byte 3 is character 2. The
    // minimum keeps substr within the text if the selection is older than the last edit.
    const std::uint32_t at = text_char_count(std::string_view(text.text).substr(0, std::min(range->start, text.text.size())));
    for (const TextSpan& span : text.spans)
      if (span.start <= at && at < span.end) {
        // A span that says nothing about bold or italic leaves the whole text's setting in place.
        state.bold = span.bold.value_or(state.bold);
        state.italic = span.italic.value_or(state.italic);
      }
  }
  const bool edit_open = text_edit_session_open(app);
  return [state, edit_open](std::vector<AppAction>& actions) {
    // The controls write to a list of their own, so that a commit can be put in front of an action
    // before it joins the shared list.
    std::vector<AppAction> own;
    text_style_controls(state, own);
    for (AppAction& a : own) {
      // A colour is the whole text's fill, a document change of its own: the edit in
      // progress is finished first so that it stays one step and the colour another.
      if (edit_open && a.tag != ActionTag::EditTextObject) actions.push_back(make_action<ActionTag::CommitTextEdit>());
      actions.push_back(std::move(a));
    }
  };
}

std::optional<TextCaretMap> text_caret_map(FontRegistry& registry, const LiveText& text) {
  if (text.layout == TextLayoutKind::OnPath || text.text.size() > kMaxVectorTextBytes) return std::nullopt;
  const SharedFontFace face = text_object_face(registry, text);
  if (!face) return std::nullopt;
  const TextBlock block = block_of(text);
  const auto layout = layout_text_block(block.text, build_text_block_runs(block, face, registry), vector_text_params(text, block));
  // The line height must be positive because byte_in_map divides by it, and a map that is returned
  // has at least one line.
  if (!layout || layout->lines.empty() || !std::isfinite(layout->line_height) || !(layout->line_height > 0.0f))
    return std::nullopt;
  const bool area = text.layout == TextLayoutKind::Area;
  float widest = 0.0f;
  for (const TextLine& line : layout->lines) widest = std::max(widest, line.width);
  TextCaretMap map;
  map.text_bytes = text.text.size();
  map.lines.reserve(layout->lines.size());
  for (std::size_t k = 0; k < layout->lines.size(); ++k) {
    const TextLine& line = layout->lines[k];
    TextCaretLine out;
    // The same offsets as in layout_vector_text, so the caret lines up with the drawn glyphs. Rows
    // below an area frame are kept here although they aren't drawn, so each byte of the text still
    // has a place.
    out.left = align_offset(text.align, (area ? text.width : widest) - line.width);
    out.width = line.width;
    out.top = float(k) * layout->line_height;
    out.height = layout->line_height;
    out.start = std::size_t(line.text_start);
    out.length = std::size_t(line.text_length);
    if (line.glyphs) {
      // Glyphs of one character share its cluster: the first in visual order stands for it.
      for (const ShapedGlyph& g : *line.glyphs) out.stops.emplace_back(std::size_t(g.cluster), g.x);
      // The sort must be stable: glyphs of one cluster keep their visual order, and the removal of
      // repeats then keeps the first. Stops (0, 0), (2, 12), (2, 18), (3, 25) become (0, 0), (2,
      // 12), (3, 25).
      std::ranges::stable_sort(out.stops, {}, &std::pair<std::size_t, float>::first);
      const auto dup = std::ranges::unique(out.stops, {}, &std::pair<std::size_t, float>::first);
      out.stops.erase(dup.begin(), dup.end());
    }
    map.lines.push_back(std::move(out));
  }
  return map;
}

namespace {

std::size_t caret_line(const TextCaretMap& map, std::size_t byte) {
  // A byte exactly at a line's end stays on that line. With one line of bytes 0 to 2 and the next
  // starting at 3, byte 2 is the end of the first and byte 3 the start of the second. Bytes past
  // the end go to the last line.
  std::size_t k = 0;
  while (k + 1 < map.lines.size() && byte > map.lines[k].start + map.lines[k].length) ++k;
  return k;
}

}  // namespace

TextCaret caret_in_map(const TextCaretMap& map, std::size_t byte) {
  if (map.lines.empty()) return {};
  byte = std::min(byte, map.text_bytes);
  const TextCaretLine& line = map.lines[caret_line(map, byte)];
  // A byte in the gap between two lines, such as a line break, is given to the later line; it is
  // treated as that line's start, as the subtraction would wrap round.
  const std::size_t local = byte >= line.start ? byte - line.start : 0;
  // The nearest character at or after the byte, else the line's end.
  const auto at = std::ranges::lower_bound(line.stops, local, {}, &std::pair<std::size_t, float>::first);
  const float x = at != line.stops.end() ? at->second : line.width;
  return TextCaret{line.left + x, line.top, line.height};
}

std::size_t byte_in_map(const TextCaretMap& map, VectorPoint at) {
  if (map.lines.empty()) return 0;
  const float row = std::floor(at[1] / map.lines.front().height);
  const std::size_t k = row <= 0.0f ? 0 : std::min(map.lines.size() - 1, std::size_t(row));
  const TextCaretLine& line = map.lines[k];
  const float x = at[0] - line.left;
  // The character boundary nearest the point: before a glyph when left of its middle.
  std::size_t best = line.start + line.length;
  // The search starts from the line's end as the candidate, which is also the answer for an empty
  // line. A glyph start has to be strictly nearer to replace it.
  float best_distance = std::abs(x - line.width);
  for (const auto& [cluster, gx] : line.stops)
    if (const float d = std::abs(x - gx); d < best_distance) {
      best_distance = d;
      best = line.start + cluster;
    }
  return std::min(best, map.text_bytes);
}

std::vector<TextBand> selection_bands(const TextCaretMap& map, std::size_t a, std::size_t b) {
  std::vector<TextBand> out;
  if (map.lines.empty() || a == b) return out;
  // The ends may come in either order, as when selecting backwards, and are held to the text's
  // length.
  const std::size_t lo = std::min({a, b, map.text_bytes}), hi = std::min(std::max(a, b), map.text_bytes);
  const std::size_t first = caret_line(map, lo), last = caret_line(map, hi);
  const TextCaret from = caret_in_map(map, lo), to = caret_in_map(map, hi);
  for (std::size_t k = first; k <= last; ++k) {
    const TextCaretLine& line = map.lines[k];
    // The first line starts at the caret, lines in between take their full width and the last ends
    // at its caret. Empty lines have no width and give no band; the minimum and maximum below keep
    // the band's left edge first where the carets run right to left.
    const float x0 = k == first ? from.x : line.left;
    const float x1 = k == last ? to.x : line.left + line.width;
    if (x0 != x1) out.push_back({std::min(x0, x1), std::max(x0, x1), line.top, line.height});
  }
  return out;
}

std::optional<TextCaret> text_caret_geometry(FontRegistry& registry, const LiveText& text, std::size_t byte) {
  // Lays the text out anew on each call; for several lookups on one text, build the map once and
  // use caret_in_map and byte_in_map directly.
  const auto map = text_caret_map(registry, text);
  if (!map) return std::nullopt;
  return caret_in_map(*map, byte);
}

std::optional<std::size_t> text_byte_at(FontRegistry& registry, const LiveText& text, VectorPoint at) {
  const auto map = text_caret_map(registry, text);
  if (!map) return std::nullopt;
  return byte_in_map(*map, at);
}

}  // namespace quoril
