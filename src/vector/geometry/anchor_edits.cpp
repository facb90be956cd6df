/*
 * Applies edits to chosen anchors of one object, and carries helpers for stroke colours, paint
 * transforms and row or reference removal. Each anchor edit copies the sub-paths first, changes
 * the object in place and hands both to finish_edit, which refreshes Auto handles, compares old
 * with new and settles the live geometry. World-space input is brought into the object's own space
 * through the inverse of its world matrix. Selection pairs that name no existing anchor are
 * skipped.
 */
#include "vector/geometry/anchor_edits.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "vector/geometry/anchor_rules.h"
#include "vector/geometry/subpath_split.h"

namespace quoril {

namespace {

// Exact value equality: NaN equals NaN, 0 differs from -0.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_point(VectorPoint a, VectorPoint b) { return same_bits(a[0], b[0]) && same_bits(a[1], b[1]); }

// Compares sub-path by sub-path in order, so the same outlines in another order count as a change.
// Corner radius and corner style are compared along with positions and kinds.
bool same_subpaths(const std::vector<SubPath>& a, const std::vector<SubPath>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].closed != b[i].closed || a[i].anchors.size() != b[i].anchors.size()) return false;
    for (std::size_t k = 0; k < a[i].anchors.size(); ++k) {
      const Anchor& x = a[i].anchors[k];
      const Anchor& y = b[i].anchors[k];
      if (!same_point(x.pos, y.pos) || !same_point(x.in_handle, y.in_handle) || !same_point(x.out_handle, y.out_handle) ||
          !same_bits(x.corner_radius, y.corner_radius) || x.kind != y.kind || x.corner_style != y.corner_style) {
        return false;
      }
    }
  }
  return true;
}

// The Auto refresh must come before the comparison, so that handles it moves count as a change
// too. The flag is raised but not cleared here, which lets one flag collect the result over
// several objects.
void finish_edit(VectorObject& object, const std::vector<SubPath>& before, bool& changed) {
  for (SubPath& s : object.subpaths) {
    for (std::size_t i = 0; i < s.anchors.size(); ++i) {
      if (s.anchors[i].kind == AnchorKind::Auto) update_auto_handles(s, i);
    }
  }
  if (!same_subpaths(object.subpaths, before)) changed = true;
  // Live data other than an offset is dropped even when the comparison found no difference.
  if (!(object.live && std::holds_alternative<LiveOffset>(*object.live))) object.live.reset();
}

bool valid(const VectorObject& o, std::size_t s, std::size_t a) {
  return s < o.subpaths.size() && a < o.subpaths[s].anchors.size();
}

// Inverts the 2x2 part only and keeps the element order of the input: a scale by 2 has det 4 and
// gives {0.5, 0, 0, 0.5}. The negated comparison also rejects a NaN determinant.
std::optional<std::array<float, 4>> inverse_linear(const VectorTransform& t) {
  const float det = t[0] * t[3] - t[1] * t[2];
  if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
  return std::array<float, 4>{t[3] / det, -t[1] / det, -t[2] / det, t[0] / det};
}

}  // namespace

void move_selected_anchors(VectorObject& object, AnchorSelection selection, const AnchorDeltas& deltas,
                           const VectorTransform& world, bool& changed) {
  const std::vector<SubPath> before = object.subpaths;
  // When the world matrix cannot be inverted no anchor moves, but finish_edit still runs.
  if (const auto inv = inverse_linear(world)) {
    for (auto [s, a] : selection) {
      if (!valid(object, s, a)) continue;
      const auto it = deltas.find({object.id, s, a});
      if (it == deltas.end()) continue;
      const VectorPoint d = it->second;
      // A delta is a direction, not a position, so the translation of the world matrix plays no
      // part.
      const VectorPoint local{(*inv)[0] * d[0] + (*inv)[2] * d[1], (*inv)[1] * d[0] + (*inv)[3] * d[1]};
      Anchor& an = object.subpaths[s].anchors[a];
      // Handles are stored as absolute points, so they must shift with the anchor to keep the
      // curve's shape around it.
      for (VectorPoint* p : {&an.pos, &an.in_handle, &an.out_handle}) *p = {(*p)[0] + local[0], (*p)[1] + local[1]};
    }
  }
  finish_edit(object, before, changed);
}

void cut_at_selected_anchors(VectorObject& object, AnchorSelection selection, bool& changed) {
  const std::vector<SubPath> before = object.subpaths;
  std::vector<SubPath> result;
  for (std::size_t s = 0; s < object.subpaths.size(); ++s) {
    const SubPath& sp = object.subpaths[s];
    std::vector<std::size_t> at;
    for (auto [ss, a] : selection) {
      if (ss == s && a < sp.anchors.size()) at.push_back(a);
    }
    std::sort(at.begin(), at.end());
    // Repeated picks of one anchor must collapse to one cut, since each index left here is split
    // once.
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (at.empty()) {
      result.push_back(sp);
      continue;
    }
    SubPath open = sp;
    if (sp.closed) {
      const std::size_t first = at.front(), n = sp.anchors.size();
      // A closed sub-path is first opened at its lowest selected anchor, which becomes index 0 of
      // the opened piece. With 4 anchors and cuts at 1 and 3, the cuts become 0 and (3 + 4 - 1) %
      // 4 = 2; the 0 is then dropped because the opening already made that cut.
      open = split_subpath_at_anchor(sp, first).front();
      for (std::size_t& a : at) a = (a + n - first) % n;  // re-based onto the opened piece
      at.erase(at.begin());
    }
    // Cut from the last index down so the earlier indices stay valid in the head piece.
    std::vector<SubPath> tail;
    for (auto it = at.rbegin(); it != at.rend(); ++it) {
      std::vector<SubPath> pieces = split_subpath_at_anchor(open, *it);
      // A split that does not yield two pieces leaves the current piece whole.
      if (pieces.size() == 2) {
        tail.push_back(std::move(pieces[1]));
        open = std::move(pieces[0]);
      }
    }
    result.push_back(std::move(open));
    // The tails were gathered from the last cut to the first, so reading them backwards restores
    // the order along the path.
    result.insert(result.end(), std::make_move_iterator(tail.rbegin()), std::make_move_iterator(tail.rend()));
  }
  object.subpaths = std::move(result);
  finish_edit(object, before, changed);
}

void set_selected_anchor_kind(VectorObject& object, AnchorSelection selection, AnchorKind kind, bool& changed) {
  const std::vector<SubPath> before = object.subpaths;
  for (auto [s, a] : selection) {
    if (valid(object, s, a)) set_anchor_kind(object.subpaths[s], a, kind);
  }
  finish_edit(object, before, changed);
}

void transform_selected_anchors(VectorObject& object, AnchorSelection selection, const VectorTransform& world,
                                const VectorTransform& edit, bool& changed) {
  const std::vector<SubPath> before = object.subpaths;
  if (const auto inv = inverse_linear(world)) {
    // Undoes the world matrix on a position: first the translation, then the linear part.
    auto back = [&](VectorPoint w) {
      const float x = w[0] - world[4], y = w[1] - world[5];
      return VectorPoint{(*inv)[0] * x + (*inv)[2] * y, (*inv)[1] * x + (*inv)[3] * y};
    };
    // The edit builds on the current points, so a pair listed twice must be applied once; a scale
    // by 2 would otherwise become a scale by 4.
    std::vector<std::pair<std::size_t, std::size_t>> done;
    for (auto [s, a] : selection) {
      if (!valid(object, s, a) || std::find(done.begin(), done.end(), std::pair{s, a}) != done.end()) continue;
      done.emplace_back(s, a);
      Anchor& an = object.subpaths[s].anchors[a];
      for (VectorPoint* p : {&an.pos, &an.in_handle, &an.out_handle}) {
        *p = back(apply_transform(edit, apply_transform(world, *p)));
      }
    }
  }
  finish_edit(object, before, changed);
}

// Composes the matrices so that the paint's own transform acts first and m second: a pattern
// shifted by (5, 0) under a scale by 2 ends up shifted by (10, 0). Paints other than gradients and
// patterns are left alone.
void transform_paint(VectorPaint& paint, const VectorTransform& m) {
  auto apply = [&](PaintXform& p) {
    p = PaintXform{m[0] * p[0] + m[2] * p[1], m[1] * p[0] + m[3] * p[1], m[0] * p[2] + m[2] * p[3],
                   m[1] * p[2] + m[3] * p[3], m[0] * p[4] + m[2] * p[5] + m[4], m[1] * p[4] + m[3] * p[5] + m[5]};
  };
  if (auto* g = std::get_if<GradientPaint>(&paint)) apply(g->xform);
  if (auto* pat = std::get_if<PatternPaint>(&paint)) apply(pat->xform);
}

// Builds a new appearance and leaves the given one unchanged; the transform is applied to a cloned
// paint in each row, fills and strokes alike.
Appearance transform_appearance_paints(const Appearance& appearance, const VectorTransform& m) {
  Appearance out;
  out.opacity = appearance.opacity;
  out.blend = appearance.blend;
  for (const AppearanceItem& row : appearance.rows) {
    AppearanceItem copy = row;
    copy.paint = clone_paint(row.paint);
    transform_paint(copy.paint, m);
    out.rows.push_back(std::move(copy));
  }
  return out;
}

// Made to be chained: a colour found earlier is passed straight through. Otherwise the first
// stroke row decides, and later strokes are not looked at. No paint reads as fully transparent,
// and a paint without a single colour, such as a gradient, as opaque mid grey.
std::optional<Rgba8Bytes> first_stroke_swatch_colour(std::optional<Rgba8Bytes> found, std::span<const AppearanceItem> rows) {
  if (found) return found;
  for (const AppearanceItem& r : rows) {
    if (r.kind != AppearanceRowKind::Stroke) continue;
    if (const auto* solid = std::get_if<SolidPaint>(&r.paint)) return solid->rgba;
    if (std::holds_alternative<NoPaint>(r.paint)) return Rgba8Bytes{0, 0, 0, 0};
    return Rgba8Bytes{128, 128, 128, 255};
  }
  return std::nullopt;
}

void remove_stroke_rows(std::vector<AppearanceItem>& rows) {
  std::erase_if(rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
}

// Matches by address, not by content, and searches this list alone.
void remove_object_ref(VectorNodeList& list, const VectorNode* object) {
  std::erase_if(list, [&](const VectorNodeRef& n) { return n.get() == object; });
}

}  // namespace quoril
