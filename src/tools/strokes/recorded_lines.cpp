/*
 * Turns recorded lines into brush presets, bounds and stroke geometry, edits lists of them, and
 * repaints them into a layer. Edits return a new list and leave the set as it was, while the brush
 * table may grow along the way. Selections are indexes into a set's strokes and must be rising,
 * because membership is a binary search. A repaint clears a region, replays each line that reaches
 * it into a scratch buffer, merges the part inside the region, and zeroes the buffer for the next
 * line.
 */
#include "tools/strokes/recorded_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brush/preset_record.h"
#include "brush/stamp_worker.h"
#include "canvas/cpu/stroke_merge.h"
#include "common/channel.h"
#include "document/layers.h"
#include "edit/undo_snapshots.h"
#include "records/brush_records.h"
#include "brush/strokes/stroke_edits.h"

namespace quoril {

namespace {

// Needs `selected` sorted in rising order; in an unsorted list, selected lines could be missed.
bool line_selected(std::span<const std::uint32_t> selected, std::uint32_t i) {
  return std::binary_search(selected.begin(), selected.end(), i);
}

std::optional<StrokeBox> unite_box(std::optional<StrokeBox> a, const StrokeBox& b) {
  if (!a) return b;
  return StrokeBox{std::min(a->x0, b.x0), std::min(a->y0, b.y0), std::max(a->x1, b.x1), std::max(a->y1, b.y1)};
}

// The line's own width and opacity at a sample reach the brush: a negative width counts as 0,
// the opacity stays within 0..4, and a value that is not a number counts as 1.
float replay_width(float f) { return std::isfinite(f) ? std::max(f, 0.0f) : 1.0f; }
float replay_opacity(float f) { return std::isfinite(f) ? std::clamp(f, 0.0f, 4.0f) : 1.0f; }

// The point's `distance` holds the sample's time, as recorded_line_sample stores it, and goes into
// the request's time slot.
StrokeRequest::Point replay_point(const VPoint& p) {
  return StrokeRequest::Point{{p.tilt[0], p.tilt[1]}, static_cast<double>(p.distance), p.x, p.y, p.pressure,
                              replay_width(p.size_factor), replay_opacity(p.sample_5)};
}

}  // namespace

// The pointer leads into the vector, so it is no longer valid once the vector reallocates or the
// set is erased. Null when the layer has no set.
VStrokeSet* find_line_set(std::vector<VStrokeSet>& sets, std::uint64_t layer_id) {
  auto it = std::find_if(sets.begin(), sets.end(), [&](const VStrokeSet& s) { return s.layer_id == layer_id; });
  return it == sets.end() ? nullptr : &*it;
}

const VStrokeSet* find_line_set(std::span<const VStrokeSet> sets, std::uint64_t layer_id) {
  auto it = std::find_if(sets.begin(), sets.end(), [&](const VStrokeSet& s) { return s.layer_id == layer_id; });
  return it == sets.end() ? nullptr : &*it;
}

VPoint recorded_line_sample(float x, float y, float pressure, std::array<float, 2> tilt, double time) {
  VPoint p;
  p.x = x;
  p.y = y;
  p.pressure = pressure;
  p.size_factor = 1.0f;
  p.sample_5 = 1.0f;
  p.tilt = Vec2f{tilt[0], tilt[1]};
  p.distance = static_cast<float>(time);
  return p;
}

// `brushes` may be a slice of a longer table that starts at index `first`, while the spacing
// entries count from the start of that table. With first = 4 and three brushes, an entry for index
// 5 sets the second preset and one for index 7 is passed over.
std::vector<BrushPreset> line_brush_presets(std::span<const BrushData> brushes,
                                            std::span<const VectorAutoSpacingData> auto_spacing, std::size_t first) {
  std::vector<BrushPreset> out;
  out.reserve(brushes.size());
  for (const BrushData& b : brushes) out.push_back(preset_from_brush_data(BrushRecord{b, {}}, kBrushRecordFirstVersion));
  for (const VectorAutoSpacingData& e : auto_spacing) {
    // The lower bound is tested first, since the unsigned subtraction would wrap for a smaller
    // index.
    if (e.brush_index < first || e.brush_index - first >= out.size()) continue;
    BrushPreset& p = out[e.brush_index - first];
    p.auto_spacing = true;
    p.auto_spacing_coefficient = e.coefficient;
  }
  return out;
}

// The preset as this line uses it: a brush of size 20 with a scale of 1.5 gives size 30. An index
// past the table falls back to the default brush, a scale that is not finite or not positive
// counts as 1, and the size never drops below 0.1.
BrushPreset line_brush(const VStrokeData& line, std::span<const BrushPreset> brushes) {
  BrushPreset brush = line.brush_index < brushes.size() ? clone_brush_preset(brushes[line.brush_index]) : default_brush_preset();
  const float scale = std::isfinite(line.size_scale) && line.size_scale > 0.0f ? line.size_scale : 1.0f;
  brush.size = std::max(brush.size * scale, 0.1f);
  return brush;
}

// Box of the samples, padded on all sides for the line's scaled brush and its largest width
// factor. A line without samples gives an empty default box that says nothing about its position,
// so callers test for points separately.
StrokeBox recorded_line_bounds(const VStrokeData& line, std::span<const BrushPreset> brushes) {
  if (line.points.empty()) return {};
  const BrushPreset brush = line_brush(line, brushes);
  float largest = 0.0f;
  StrokeBox b{line.points[0].x, line.points[0].y, line.points[0].x, line.points[0].y};
  for (const VPoint& p : line.points) {
    largest = std::max(largest, p.size_factor);
    b = StrokeBox{std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  }
  const float pad = recorded_stroke_pad(brush, brush.size, largest, 1.0f);
  return {b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
}

// Samples are carried over one to one and in order. The shared preset already includes the line's
// own scale, so its size must not be scaled again.
VectorStroke line_geometry(const VStrokeData& line, std::span<const BrushPreset> brushes, std::uint64_t id) {
  std::vector<StrokePoint> points;
  points.reserve(line.points.size());
  for (const VPoint& p : line.points)
    points.push_back(StrokePoint{p.tilt[0], p.tilt[1], p.x, p.y, p.pressure, p.size_factor, p.sample_5, p.distance});
  auto brush = std::make_shared<const BrushPreset>(line_brush(line, brushes));
  VectorStroke stroke = new_vector_stroke(std::move(points), id, line.closed, std::move(brush), line.color, 1.0f);
  stroke.starts_at_origin = line.starts_at_first;
  stroke.ends_at_origin = line.ends_at_last;
  return stroke;
}

// Returns the index of an equal brush or appends this one. Appending may reallocate the table, so
// references into it must not be held across the call.
std::uint32_t intern_line_brush(std::vector<BrushData>& brushes, const BrushData& brush) {
  auto it = std::find(brushes.begin(), brushes.end(), brush);
  if (it != brushes.end()) return static_cast<std::uint32_t>(it - brushes.begin());
  brushes.push_back(brush);
  return static_cast<std::uint32_t>(brushes.size() - 1);
}

std::optional<float> line_brush_auto_spacing(std::span<const VectorAutoSpacingData> auto_spacing,
                                             std::uint32_t index) {
  for (const VectorAutoSpacingData& e : auto_spacing)
    if (e.brush_index == index) return e.coefficient;
  return std::nullopt;
}

// A brush is reused only if its auto spacing matches too, so one brush with and without spacing
// takes two entries.
std::uint32_t intern_line_brush(std::vector<BrushData>& brushes, std::vector<VectorAutoSpacingData>& auto_spacing,
                                const BrushData& brush, std::optional<float> spacing) {
  // The spacing is brought into range before the search, as it is stored that way: a request for 3
  // becomes 2 and finds an earlier entry of 2. A value that is not a number never equals itself
  // and would add a new brush on each call, so it becomes 1.
  if (spacing) spacing = std::isfinite(*spacing) ? std::clamp(*spacing, 0.25f, 2.0f) : 1.0f;
  for (std::size_t i = 0; i < brushes.size(); ++i)
    if (brushes[i] == brush && line_brush_auto_spacing(auto_spacing, std::uint32_t(i)) == spacing)
      return std::uint32_t(i);
  brushes.push_back(brush);
  const auto index = std::uint32_t(brushes.size() - 1);
  if (spacing) auto_spacing.push_back({index, *spacing});
  return index;
}

// Keeps the selection valid after the layer or its lines changed. No active line layer resets it,
// another layer empties it and takes over the new id, and on the same layer only indexes past the
// end go; a null set counts as having no lines.
void prune_line_selection(LineSelection& selection, std::optional<std::uint64_t> active_line_layer,
                          const VStrokeSet* active_set) {
  if (!active_line_layer) {
    selection = {};
    return;
  }
  if (selection.layer_id != active_line_layer) {
    selection.layer_id = active_line_layer;
    selection.lines.clear();
    return;
  }
  const std::size_t count = active_set ? active_set->strokes.size() : 0;
  // Erasing keeps the order of the rest, so the list stays sorted for the binary search.
  std::erase_if(selection.lines, [&](std::uint32_t i) { return i >= count; });
}

void select_all_lines(LineSelection& selection, std::uint64_t layer_id, const VStrokeSet& set) {
  selection.layer_id = layer_id;
  selection.lines.resize(set.strokes.size());
  for (std::uint32_t i = 0; i < selection.lines.size(); ++i) selection.lines[i] = i;
}

// Searches from the last line back, because later lines are painted over earlier ones and the
// topmost hit should win.
std::optional<std::uint32_t> line_at_point(const VStrokeSet& set, std::span<const BrushPreset> brushes, float x,
                                           float y, float radius) {
  for (std::size_t i = set.strokes.size(); i-- > 0;) {
    const VStrokeData& line = set.strokes[i];
    // The box test comes first to spare building the geometry of lines that are nowhere near the
    // point.
    const StrokeBox box = recorded_line_bounds(line, brushes);
    if (line.points.empty() || x < box.x0 - radius || x > box.x1 + radius || y < box.y0 - radius || y > box.y1 + radius)
      continue;
    if (stroke_touches_circle(line_geometry(line, brushes, i), Vec2{x, y}, radius)) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// Picks a line when at least one of its recorded samples lies on a mask pixel of 128 or more. The
// stretch between two samples is not looked at, so a line can cross the mask without being picked.
// The result is rising, as a selection must be.
std::vector<std::uint32_t> lines_in_mask(const VStrokeSet& set, std::span<const std::uint8_t> mask,
                                         std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> out;
  if (mask.size() < std::size_t{width} * height) return out;
  const auto inside = [&](const VPoint& p) {
    // Written as a negated range test so that a coordinate that is not a number is refused before
    // the cast to an index.
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(width) && p.y < static_cast<float>(height)))
      return false;
    return mask[std::size_t(p.y) * width + std::size_t(p.x)] >= 128;
  };
  for (std::uint32_t i = 0; i < set.strokes.size(); ++i)
    if (std::any_of(set.strokes[i].points.begin(), set.strokes[i].points.end(), inside)) out.push_back(i);
  return out;
}

// Works on a copy of the strokes, but adds to `brushes` and `auto_spacing` directly. The lines
// returned may refer to new entries, so they belong together with the updated tables.
std::vector<VStrokeData> restyled_lines(const VStrokeSet& set, std::span<const std::uint32_t> selected,
                                        const LineRestyle& restyle, std::vector<BrushData>& brushes,
                                        std::vector<VectorAutoSpacingData>& auto_spacing) {
  std::vector<VStrokeData> out = set.strokes;
  // The applied brush is looked up once, ahead of the loop, and shared by all selected lines.
  // Without a brush in the request, ApplyBrush leaves the lines as they are.
  const std::optional<std::uint32_t> applied =
      restyle.kind == LineRestyleKind::ApplyBrush && restyle.brush
          ? std::optional(intern_line_brush(brushes, auto_spacing, *restyle.brush, restyle.brush_spacing))
          : std::nullopt;
  for (std::uint32_t i = 0; i < out.size(); ++i) {
    if (!line_selected(selected, i)) continue;
    VStrokeData& line = out[i];
    switch (restyle.kind) {
      case LineRestyleKind::Recolor: line.color = restyle.colour; break;
      case LineRestyleKind::Width: {
        // The width is the line's own size: its factor over the brush it keeps.
        const float base = line.brush_index < brushes.size() ? brushes[line.brush_index].size : BrushData{}.size;
        const float width = std::clamp(restyle.value, 0.1f, 2048.0f);
        // line_brush multiplies this back: a width of 30 over a brush of size 20 is stored as 1.5.
        // A brush of size 0 can't be scaled, so the factor stays 1.
        line.size_scale = base > 0.0f ? width / base : 1.0f;
        break;
      }
      case LineRestyleKind::Opacity: {
        // Changes a copy, since other lines may use the same brush and must keep their opacity.
        // The old brush's auto spacing is passed on with it.
        BrushData copy = line.brush_index < brushes.size() ? brushes[line.brush_index] : BrushData{};
        copy.opacity = std::clamp(restyle.value, 0.0f, 1.0f);
        line.brush_index =
            intern_line_brush(brushes, auto_spacing, copy, line_brush_auto_spacing(auto_spacing, line.brush_index));
        break;
      }
      case LineRestyleKind::ApplyBrush:
        if (!applied) break;
        line.brush_index = *applied;
        // The new brush brings its own size, so an earlier width factor must not carry over to it.
        line.size_scale = 1.0f;
        line.color = restyle.colour;
        break;
    }
  }
  return out;
}

// Builds x' = a*x + b*y + tx and y' = c*x + e*y + ty for the drag from `start` to `p`. The plain
// offset is set first and stands for a move; scaling and rotating replace it.
LineDragAffine line_drag_affine(LineDragKind kind, std::uint8_t corner, const StrokeBox& box, Vec2 start, Vec2 p,
                                bool uniform) {
  LineDragAffine m;
  m.tx = p.x - start.x;
  m.ty = p.y - start.y;
  // The corners go round the box, so flipping bit 1 of an index gives the opposite corner: 0 pairs
  // with 2, and 1 with 3.
  const float corner_x[4] = {box.x0, box.x1, box.x1, box.x0}, corner_y[4] = {box.y0, box.y0, box.y1, box.y1};
  if (kind == LineDragKind::Scale) {
    const std::uint8_t held_corner = corner & 3;
    const Vec2 held{corner_x[held_corner], corner_y[held_corner]};
    const Vec2 anchor{corner_x[held_corner ^ 2], corner_y[held_corner ^ 2]};
    const float ux = held.x - anchor.x, uy = held.y - anchor.y, vx = p.x - anchor.x, vy = p.y - anchor.y;
    if (uniform) {
      // Ratio of the pointer's and the held corner's distances from the anchor. It is never
      // negative, so a uniform scale doesn't mirror the lines.
      m.a = m.e = std::clamp(std::hypot(vx, vy) / std::max(std::hypot(ux, uy), 0.001f), 0.01f, 100.0f);
    } else {
      // Dragging past the anchor gives a negative factor and mirrors that axis. A box with almost
      // no extent on an axis keeps factor 1 there, as the division would blow up.
      m.a = std::abs(ux) > 0.001f ? std::clamp(vx / ux, -100.0f, 100.0f) : 1.0f;
      m.e = std::abs(uy) > 0.001f ? std::clamp(vy / uy, -100.0f, 100.0f) : 1.0f;
    }
    // Keeps the anchor in place: with the anchor at 10 and a factor of 2, tx is -10, so 10 stays
    // at 10 and 15 goes to 20.
    m.tx = anchor.x - anchor.x * m.a;
    m.ty = anchor.y - anchor.y * m.e;
  } else if (kind == LineDragKind::Rotate) {
    const float mx = 0.5f * (box.x0 + box.x1), my = 0.5f * (box.y0 + box.y1);
    // The difference may jump by a full turn where atan2 changes sign, which sine and cosine don't
    // notice.
    const float angle = std::atan2(p.y - my, p.x - mx) - std::atan2(start.y - my, start.x - mx);
    m.a = m.e = std::cos(angle);
    m.b = -std::sin(angle);
    m.c = std::sin(angle);
    // Chosen so that the centre of the box maps to itself.
    m.tx = mx - (m.a * mx + m.b * my);
    m.ty = my - (m.c * mx + m.e * my);
  }
  return m;
}

// The remaining lines keep their order but move up, so indexes held in a selection no longer fit
// the result.
std::vector<VStrokeData> lines_without(const VStrokeSet& set, std::span<const std::uint32_t> selected) {
  std::vector<VStrokeData> out;
  out.reserve(set.strokes.size());
  for (std::uint32_t i = 0; i < set.strokes.size(); ++i)
    if (!line_selected(selected, i)) out.push_back(set.strokes[i]);
  return out;
}

// Compares the lists position by position, not by identity. Removing the second of four lines
// compares 2 with 3, 3 with 4 and 4 with nothing, so the box can be larger than the removed line
// but never misses a changed position.
std::optional<StrokeBox> changed_lines_box(std::span<const VStrokeData> before, std::span<const VStrokeData> after,
                                           std::span<const BrushPreset> brushes_before,
                                           std::span<const BrushPreset> brushes_after) {
  std::optional<StrokeBox> box;
  const std::size_t n = std::max(before.size(), after.size());
  for (std::size_t i = 0; i < n; ++i) {
    const VStrokeData* a = i < before.size() ? &before[i] : nullptr;
    const VStrokeData* b = i < after.size() ? &after[i] : nullptr;
    // Equal lines can still look different when their brush index lies inside one table and past
    // the end of the other, where the default brush takes over.
    if (a && b && *a == *b && (a->brush_index >= brushes_before.size()) == (b->brush_index >= brushes_after.size()))
      continue;
    // The old box is needed to clear what was painted there, the new one to paint the line in its
    // present place.
    if (a && !a->points.empty()) box = unite_box(box, recorded_line_bounds(*a, brushes_before));
    if (b && !b->points.empty()) box = unite_box(box, recorded_line_bounds(*b, brushes_after));
  }
  return box;
}

// Draws one line into the buffer and returns the area the engine reports as painted, or none.
// Patches overwrite the buffer's pixels and nothing is cleared here, so the caller hands in a
// zeroed buffer and cleans it afterwards.
std::optional<PixelRect> replay_recorded_line(const VStrokeData& line, const BrushPreset& brush,
                                              LineReplayBuffer& buffer) {
  if (line.points.empty() || buffer.width == 0 || buffer.height == 0) return std::nullopt;
  // The brush engine's own thread body runs here on the caller's thread: every request is
  // queued first and the request side is closed, so it returns once the line is drawn.
  auto [requests, inbox] = make_channel<StrokeRequest>();
  auto [outbox, results] = make_channel<StrokeResult>();
  StrokeRequest::Begin begin;
  const StrokeRequest::Point first = replay_point(line.points.front());
  begin.tilt = first.tilt;
  begin.time = first.time;
  begin.preset = clone_brush_preset(brush);
  begin.x = first.x;
  begin.y = first.y;
  begin.pressure = first.pressure;
  begin.size_factor = first.size_factor;
  begin.opacity_factor = first.opacity_factor;
  begin.color = line.color;
  (void)requests.send(StrokeRequest{std::move(begin)});
  // A closed line is painted round to its first sample again: the brush draws open runs.
  const bool loops = line.closed && line.points.size() > 2;
  // The last sample is left for End on an open line: of 5 points, 1 to 3 are sent here and 4 ends
  // the line. A loop sends 1 to 4 and ends on point 0. A single point is both begin and end.
  for (std::size_t i = 1; i + (loops ? 0 : 1) < line.points.size(); ++i)
    (void)requests.send(StrokeRequest{StrokeRequest::Sample{replay_point(line.points[i])}});
  StrokeRequest::Point last = replay_point(loops ? line.points.front() : line.points.back());
  // The first sample's own time would make the stroke's clock run backwards, so the closing point
  // comes 1/600 after the last sample.
  if (loops) last.time = replay_point(line.points.back()).time + 1.0 / 600.0;
  (void)requests.send(StrokeRequest{StrokeRequest::End{last}});
  { auto closing = std::move(requests); }
  stamp_worker_main(std::move(inbox), std::move(outbox), std::make_shared<std::atomic<bool>>(false), buffer.width,
                    buffer.height);
  std::optional<PixelRect> dirty;
  // The worker has returned by now, so its results are already queued and the loop can stop at the
  // first empty receive.
  while (auto next = results.try_recv()) {
    if (auto* patch = std::get_if<StrokeResult::Patch>(&next->kind)) {
      // The sum is taken in 64 bits so that it can't wrap; a patch that reaches past the buffer is
      // skipped whole.
      if (std::uint64_t{patch->x} + patch->width > buffer.width || std::uint64_t{patch->y} + patch->height > buffer.height)
        continue;
      for (std::uint32_t row = 0; row < patch->height; ++row)
        std::memcpy(&buffer.rgba[(std::size_t(patch->y + row) * buffer.width + patch->x) * 4],
                    &patch->pixels[std::size_t(row) * patch->width * 4], std::size_t(patch->width) * 4);
    } else if (auto* finished = std::get_if<StrokeResult::Finished>(&next->kind)) {
      dirty = finished->dirty;
    }
  }
  return dirty;
}

// Pixel bounds with both ends included: x from 2.3 to 7.6 at a width of 8 gives 2 to 7. A box
// wholly outside the canvas gives none, and the negated tests also catch bounds that are not
// numbers.
std::optional<PixelRect> line_box_pixels(const StrokeBox& box, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || !(box.x1 >= 0.0f) || !(box.y1 >= 0.0f) || !(box.x0 < float(width)) ||
      !(box.y0 < float(height)))
    return std::nullopt;
  // The limit comes before the cast, since a negative float has no defined unsigned value.
  const auto lo = [](float v) { return static_cast<std::uint64_t>(std::max(0.0f, std::floor(v))); };
  const auto hi = [](float v, std::uint32_t limit) {
    return static_cast<std::uint64_t>(std::min(float(limit - 1), std::ceil(v)));
  };
  return PixelRect{lo(box.x0), lo(box.y0), hi(box.x1, width), hi(box.y1, height)};
}

// Repaints `region`, whose bounds are inclusive, from `lines` in list order. Returns the changed
// tiles, sorted and without repeats. The only error raised here comes from recording undo, and at
// that point the layer has not been touched.
std::expected<std::vector<std::uint64_t>, GpuTileError> repaint_line_layer_region(
    DocumentLayers& doc, std::uint64_t layer_index, const std::shared_ptr<TileStore>& store, UndoHistory* history,
    std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes, PixelRect region,
    std::uint32_t width, std::uint32_t height) {
  if (layer_index >= doc.layers.size() || !store || width == 0 || height == 0) return std::vector<std::uint64_t>{};
  LineReplayBuffer buffer;
  buffer.width = width;
  buffer.height = height;
  buffer.rgba.resize(std::size_t(width) * height * 4);
  region.x1 = std::min<std::uint64_t>(region.x1, width - 1);
  region.y1 = std::min<std::uint64_t>(region.y1, height - 1);
  if (region.x0 > region.x1 || region.y0 > region.y1) return std::vector<std::uint64_t>{};
  StrokeMerge clear{buffer.rgba, width, height, region, 1.0f, StrokeMergeMode::Erase};
  // Line merges are later clipped to the same region, so the tiles found for the clearing also
  // cover them, and one undo record taken before the first change is enough.
  const std::vector<std::uint64_t> cells = stroke_tiles(clear);
  if (cells.empty()) return std::vector<std::uint64_t>{};
  if (history)
    if (auto pushed = push_layer_tiles_undo(*history, *store, doc.layers[layer_index], cells); !pushed)
      return std::unexpected(pushed.error());
  const auto fill_region = [&](const PixelRect& r, std::uint8_t value) {
    for (std::uint64_t y = r.y0; y <= r.y1; ++y)
      std::memset(&buffer.rgba[(y * width + r.x0) * 4], value, (r.x1 - r.x0 + 1) * 4);
  };
  // Erasing with full coverage clears the region whatever it held.
  fill_region(region, 255);
  std::vector<std::uint64_t> changed = merge_stroke_into_layer(doc, layer_index, store, clear);
  // The buffer must be empty again before the first replay, or the full coverage used for clearing
  // would be merged as paint.
  fill_region(region, 0);
  for (const VStrokeData& line : lines) {
    const auto box = line_box_pixels(recorded_line_bounds(line, brushes), width, height);
    if (!box || box->x1 < region.x0 || box->x0 > region.x1 || box->y1 < region.y0 || box->y0 > region.y1) continue;
    const BrushPreset brush = line_brush(line, brushes);
    // The line is replayed from its first to its last sample even if only a part lies in the
    // region; the clipping happens afterwards, at the merge.
    const auto painted = replay_recorded_line(line, brush, buffer);
    if (!painted) continue;
    PixelRect inside{std::max(painted->x0, region.x0), std::max(painted->y0, region.y0),
                     std::min(painted->x1, region.x1), std::min(painted->y1, region.y1)};
    if (inside.x0 <= inside.x1 && inside.y0 <= inside.y1) {
      const StrokeMerge merge{buffer.rgba, width, height, inside, brush.opacity, StrokeMergeMode::Paint};
      const std::vector<std::uint64_t> more = merge_stroke_into_layer(doc, layer_index, store, merge);
      changed.insert(changed.end(), more.begin(), more.end());
    }
    // Cleans the whole painted area, not just the part inside the region: leftovers outside the
    // merged part could end up under a later line's painted rectangle. The bounds are held to the
    // buffer because the fill writes straight into memory.
    fill_region(PixelRect{painted->x0, painted->y0, std::min<std::uint64_t>(painted->x1, width - 1),
                          std::min<std::uint64_t>(painted->y1, height - 1)},
                0);
  }
  // A tile can be reported by the clearing and again by several lines; std::unique drops only
  // neighbouring repeats, so the sort has to come first.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace quoril
