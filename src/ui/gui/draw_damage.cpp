/*
 * Works out which pixels of the screen differ between two frames by comparing their triangles.
 * DrawSnapshot::take copies a frame's lists, and a later damage call matches the new frame against
 * that copy list by list and command by command; diff_command narrows a matching pair to its
 * changed triangles, Collector turns them into pixel boxes, and merge_screen_boxes reduces those
 * to a few. Call damage before taking the new frame, or the frame is compared with itself. No
 * answer means the frames cannot be compared, while an empty list means no difference was found.
 */
#include "ui/gui/draw_damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

// A box in display points before it is held to a clip rectangle and made pixels.
struct Bounds {
  // The box starts inside out, so the first point added sets all four edges and a box nothing was
  // added to reads as empty.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  bool empty() const { return !(x1 >= x0 && y1 >= y0); }
  void add(const ImVec2& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  void add(const Bounds& b) {
    if (b.empty()) return;
    x0 = std::min(x0, b.x0);
    y0 = std::min(y0, b.y0);
    x1 = std::max(x1, b.x1);
    y1 = std::max(y1, b.y1);
  }
};

// Changed triangles this far apart (points) or more are damaged as boxes of their own.
constexpr float kApart = 24.0f;
// Past this many boxes, they are taken as one box round them all.
constexpr std::size_t kMostBoxesJoinedByPairs = 48;

// The comparison is exact: the smallest change in place, texture coordinate or colour counts as
// damage.
bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
  return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
}

// Borrows the buffers of one draw command without owning them, so a view must not outlive the
// snapshot or draw list behind it. Whoever builds one must cut `count` to the index buffer,
// because corner checks only the vertex it looks up.
struct CommandView {
  const ImDrawVert* vertices;
  std::size_t vertex_count;
  const ImDrawIdx* indices;
  unsigned vtx_offset, idx_offset, count;
  ImVec4 clip;

  unsigned triangles() const { return count / 3; }
  const ImDrawVert& corner(unsigned triangle, unsigned k) const {
    // An index beyond the vertex buffer reads as this zero vertex instead of memory past the end.
    static const ImDrawVert kNone{};
    const std::size_t at = std::size_t{vtx_offset} + indices[idx_offset + triangle * 3 + k];
    return at < vertex_count ? vertices[at] : kNone;
  }
  // Compares the vertices behind the indices, not the indices themselves. When an added shape
  // shifts the numbering of everything after it, the unchanged triangles still match.
  bool same_triangle(unsigned t, const CommandView& other, unsigned u) const {
    for (unsigned k = 0; k < 3; ++k)
      if (!same_vertex(corner(t, k), other.corner(u, k))) return false;
    return true;
  }
  Bounds triangle_bounds(unsigned t) const {
    Bounds b;
    for (unsigned k = 0; k < 3; ++k) b.add(corner(t, k).pos);
    return b;
  }
  Bounds bounds(unsigned first, unsigned last) const {
    Bounds b;
    for (unsigned t = first; t < last; ++t) b.add(triangle_bounds(t));
    return b;
  }
};

class Collector {
 public:
  Collector(ImVec2 pos, ImVec2 scale, std::uint32_t width, std::uint32_t height)
      : pos_(pos), scale_(scale), width_(width), height_(height) {}

  // `b` held to `clip`, both in display points.
  void add(const Bounds& b, const ImVec4& clip) {
    if (b.empty()) return;
    // A pixel round the triangles: their edges are blended into the pixels they touch.
    const float x0 = std::max(b.x0, clip.x), y0 = std::max(b.y0, clip.y);
    const float x1 = std::min(b.x1, clip.z), y1 = std::min(b.y1, clip.w);
    if (!(x1 > x0 && y1 > y0)) return;
    const auto px = [&](float v, float origin, float scale, std::uint32_t limit, float pad) {
      // With scale 2 and origin 0, a span from 10.5 to 12 points becomes 21 to 24 pixels, and the
      // pads widen it to 20 and 26. The far edge is exclusive, so its pad of 2 covers a partly
      // filled last pixel and one more beyond it.
      const float p = std::floor((v - origin) * scale + pad);
      // The limits are tested before the cast, as converting a negative or too large float to an
      // unsigned integer is undefined.
      return p <= 0.0f ? 0u : p >= float(limit) ? limit : std::uint32_t(p);
    };
    const std::uint32_t ax = px(x0, pos_.x, scale_.x, width_, -1.0f), ay = px(y0, pos_.y, scale_.y, height_, -1.0f);
    const std::uint32_t bx = px(x1, pos_.x, scale_.x, width_, 2.0f), by = px(y1, pos_.y, scale_.y, height_, 2.0f);
    if (bx > ax && by > ay) boxes_.push_back({ax, ay, bx - ax, by - ay});
  }
  std::vector<ScreenBox> take() { return std::move(boxes_); }

 private:
  ImVec2 pos_, scale_;
  std::uint32_t width_, height_;
  std::vector<ScreenBox> boxes_;
};

// The triangles of two commands with the same clip rectangle and texture that differ.
void diff_command(const CommandView& a, const CommandView& b, Collector& out) {
  const unsigned na = a.triangles(), nb = b.triangles();
  unsigned head = 0;
  while (head < na && head < nb && a.same_triangle(head, b, head)) ++head;
  // The tail stops where the head ended, so no triangle is counted in both.
  unsigned tail = 0;
  while (tail < na - head && tail < nb - head && a.same_triangle(na - 1 - tail, b, nb - 1 - tail)) ++tail;
  // With unequal counts the middles cannot be paired, so both are damaged whole: the old one to
  // erase what stood there, the new one to draw it.
  if (na - head - tail != nb - head - tail) {
    out.add(a.bounds(head, na - tail), a.clip);
    out.add(b.bounds(head, nb - tail), b.clip);
    return;
  }
  // As many triangles in both middles: those that differ, pair by pair, gathered into runs
  // that lie close together.
  Bounds run;
  for (unsigned t = head; t < na - tail; ++t) {
    if (a.same_triangle(t, b, t)) continue;
    // Old and new place go into one box, so a triangle that moved damages both, along with the
    // space between.
    Bounds changed = a.triangle_bounds(t);
    changed.add(b.triangle_bounds(t));
    if (!run.empty() && (changed.x0 > run.x1 + kApart || changed.x1 < run.x0 - kApart ||
                         changed.y0 > run.y1 + kApart || changed.y1 < run.y0 - kApart)) {
      out.add(run, a.clip);
      run = {};
    }
    run.add(changed);
  }
  // The last run is still open here. If nothing differed it is empty, and Collector drops it.
  out.add(run, a.clip);
}

bool same_clip(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

// Copies everything, since the toolkit's draw data is valid only until its next frame begins.
// Lists and their buffers are reused from one call to the next to save allocations.
void DrawSnapshot::take(const ImDrawData& data) {
  taken_ = true;
  pos = data.DisplayPos;
  size = data.DisplaySize;
  scale = data.FramebufferScale;
  lists_.resize(std::size_t(std::max(data.CmdListsCount, 0)));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& from = *data.CmdLists[n];
    List& to = lists_[std::size_t(n)];
    to.owner = from._OwnerName ? from._OwnerName : "";
    to.vertices.assign(from.VtxBuffer.Data, from.VtxBuffer.Data + from.VtxBuffer.Size);
    to.indices.assign(from.IdxBuffer.Data, from.IdxBuffer.Data + from.IdxBuffer.Size);
    // A reused list still holds the previous frame's commands, which would otherwise stay in front
    // of the new ones.
    to.commands.clear();
    to.commands.reserve(std::size_t(from.CmdBuffer.Size));
    for (const ImDrawCmd& cmd : from.CmdBuffer)
      to.commands.push_back({cmd.ClipRect, cmd.GetTexID(), cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount,
                             cmd.UserCallback != nullptr});
  }
}

// Lists are paired by position, so a change in display, scale, number of lists or the owner at a
// position gives no answer.
std::optional<std::vector<ScreenBox>> DrawSnapshot::damage(
    const ImDrawData& now, const std::function<bool(ImTextureID)>& may_have_changed) const {
  if (!taken_ || now.DisplayPos.x != pos.x || now.DisplayPos.y != pos.y || now.DisplaySize.x != size.x ||
      now.DisplaySize.y != size.y || now.FramebufferScale.x != scale.x || now.FramebufferScale.y != scale.y ||
      now.CmdListsCount != int(lists_.size()))
    return std::nullopt;
  const std::uint32_t width = std::uint32_t(std::max(0.0f, std::round(size.x * scale.x)));
  const std::uint32_t height = std::uint32_t(std::max(0.0f, std::round(size.y * scale.y)));
  Collector out(pos, scale, width, height);
  for (int n = 0; n < now.CmdListsCount; ++n) {
    const List& was = lists_[std::size_t(n)];
    const ImDrawList& is = *now.CmdLists[n];
    if (was.owner != (is._OwnerName ? is._OwnerName : "")) return std::nullopt;
    const auto old_command = [&](const Command& c) {
      // Cuts the count to the indices really there: with 90 indices, an offset of 84 and a count
      // of 12, 6 remain, and an offset past the end leaves 0.
      return CommandView{was.vertices.data(), was.vertices.size(), was.indices.data(), c.vtx_offset, c.idx_offset,
                         std::min<unsigned>(c.count, unsigned(was.indices.size() - std::min<std::size_t>(c.idx_offset, was.indices.size()))), c.clip};
    };
    const auto new_command = [&](const ImDrawCmd& c) {
      const std::size_t indices = std::size_t(is.IdxBuffer.Size);
      return CommandView{is.VtxBuffer.Data, std::size_t(is.VtxBuffer.Size), is.IdxBuffer.Data, c.VtxOffset, c.IdxOffset,
                         std::min<unsigned>(c.ElemCount, unsigned(indices - std::min<std::size_t>(c.IdxOffset, indices))),
                         c.ClipRect};
    };
    // A callback may draw anything, and its triangles tell nothing about it, so one in either
    // frame rules out a comparison even if it is unchanged.
    for (const Command& c : was.commands)
      if (c.callback) return std::nullopt;
    for (const ImDrawCmd& c : is.CmdBuffer)
      if (c.UserCallback) return std::nullopt;
    if (was.commands.size() != std::size_t(is.CmdBuffer.Size)) {
      // Commands came or went (a clip or a texture more or less): the list's whole drawing.
      for (const Command& c : was.commands) {
        const CommandView v = old_command(c);
        out.add(v.bounds(0, v.triangles()), v.clip);
      }
      for (const ImDrawCmd& c : is.CmdBuffer) {
        const CommandView v = new_command(c);
        out.add(v.bounds(0, v.triangles()), v.clip);
      }
      continue;
    }
    for (std::size_t k = 0; k < was.commands.size(); ++k) {
      const Command& c = was.commands[k];
      const ImDrawCmd& d = is.CmdBuffer[int(k)];
      const CommandView a = old_command(c), b = new_command(d);
      // Equal triangles prove nothing when the clip or texture differs, or when the texture's
      // pixels may have been rewritten under the same id. Both drawings are then damaged whole.
      if (!same_clip(c.clip, d.ClipRect) || c.texture != d.GetTexID() || (may_have_changed && may_have_changed(d.GetTexID()))) {
        out.add(a.bounds(0, a.triangles()), a.clip);
        out.add(b.bounds(0, b.triangles()), b.clip);
        continue;
      }
      diff_command(a, b, out);
    }
  }
  return merge_screen_boxes(out.take(), width, height);
}

std::vector<ScreenBox> merge_screen_boxes(std::vector<ScreenBox> boxes, std::uint32_t width, std::uint32_t height,
                                          std::size_t most) {
  struct Edges {
    std::uint64_t x0, y0, x1, y1;
    std::uint64_t area() const { return (x1 - x0) * (y1 - y0); }
  };
  std::vector<Edges> e;
  e.reserve(boxes.size());
  for (const ScreenBox& b : boxes) {
    // Edges are cut to the screen in 64 bits, because a box's start plus its size can overflow 32
    // bits, as can an area. Boxes left without area are dropped.
    const std::uint64_t x0 = std::min<std::uint64_t>(b[0], width), y0 = std::min<std::uint64_t>(b[1], height);
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{b[0]} + b[2], width);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{b[1]} + b[3], height);
    if (x1 > x0 && y1 > y0) e.push_back({x0, y0, x1, y1});
  }
  const auto joined = [](const Edges& a, const Edges& b) {
    return Edges{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  };
  // Each join below searches the pairs again, so the work grows steeply with the number of boxes;
  // this caps it.
  if (e.size() > kMostBoxesJoinedByPairs) {
    Edges all = e.front();
    for (const Edges& b : e) all = joined(all, b);
    e.assign(1, all);
  }
  most = std::max<std::size_t>(most, 1);
  // Touching or overlapping boxes always join; beyond `most`, the pair whose join adds the
  // least area.
  constexpr std::uint64_t kTouch = 4;
  // Each pass joins one pair and starts over, since the larger box may now reach others. With
  // kTouch at 4, boxes ending at 10 and starting at 14 join, but not from 15, and both axes must
  // be that close.
  for (bool again = true; again && e.size() > 1;) {
    again = false;
    std::size_t bi = 0, bj = 0;
    std::uint64_t best = ~std::uint64_t{0};
    for (std::size_t i = 0; i < e.size() && !again; ++i)
      for (std::size_t j = i + 1; j < e.size(); ++j) {
        const Edges& a = e[i];
        const Edges& b = e[j];
        if (a.x0 <= b.x1 + kTouch && b.x0 <= a.x1 + kTouch && a.y0 <= b.y1 + kTouch && b.y0 <= a.y1 + kTouch) {
          bi = i, bj = j, again = true;
          break;
        }
        const Edges u = joined(a, b);
        // Growth is the area the join adds beyond the two boxes. Two 10 by 10 boxes with a gap of
        // 10 side by side cost 300 - 200 = 100; set diagonally they cost 900 - 200 = 700, so the
        // first pair is joined. The inner min keeps the unsigned subtraction from wrapping.
        const std::uint64_t growth = u.area() - std::min(u.area(), a.area() + b.area());
        if (growth < best) best = growth, bi = i, bj = j;
      }
    if (!again && e.size() > most) again = true;
    if (!again) break;
    e[bi] = joined(e[bi], e[bj]);
    // bj is always greater than bi, so erasing it leaves the joined box in its place.
    e.erase(e.begin() + std::ptrdiff_t(bj));
  }
  std::vector<ScreenBox> out;
  out.reserve(e.size());
  for (const Edges& b : e)
    out.push_back({std::uint32_t(b.x0), std::uint32_t(b.y0), std::uint32_t(b.x1 - b.x0), std::uint32_t(b.y1 - b.y0)});
  return out;
}

}  // namespace quoril
