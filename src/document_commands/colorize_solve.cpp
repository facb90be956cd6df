/*
 * Turns hint strokes into flat colour areas. Line pixels are reduced to an ink map, strokes are
 * stamped as 16-bit labels, `flood` spreads the labels and records the level at which each pixel
 * was reached, `drop_leaks` uses those levels to clear some areas, and what is left is painted in
 * the hints' colours. Ink, labels and levels share one row-major index, y * width + x, and label 0
 * means no colour. Around this core, prepare, run and install pass one `ColorizeSolveInput` along.
 * An empty pixel result means failure or a stop, while an all-clear image is a valid solve that
 * replaces the layer's tiles.
 */
#include "document_commands/colorize_solve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "common/memory_guard.h"
#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"

namespace quoril {

namespace {

struct Plane {
  std::uint32_t w = 0, h = 0;
};

// Neighbours in the fixed order left, right, up, down; returns how many were written.
int neighbours(std::uint64_t i, const Plane& p, std::array<std::uint64_t, 4>& out) {
  const std::uint64_t x = i % p.w, y = i / p.w;
  int n = 0;
  if (x > 0) out[n++] = i - 1;
  if (x + 1 < p.w) out[n++] = i + 1;
  if (y > 0) out[n++] = i - p.w;
  if (y + 1 < p.h) out[n++] = i + p.w;
  return n;
}

// Sets `label` on every pixel whose centre lies within sqrt(r2) of the segment a-b.
bool stamp_hint_segment(std::vector<std::uint16_t>& labels, const Plane& p, Vec2f a, Vec2f b, float r,
                        std::uint16_t label) {
  // Overwrites labels already there, so where strokes overlap the later hint wins. With a = b =
  // (2, 2) and r = 0.75, r2 is 0.5625 and the four pixels around that corner, each centre at
  // squared distance 0.5, are labelled.
  const double r2 = double(r) * r;
  const double x0 = std::floor(std::min(a[0], b[0]) - r), x1 = std::ceil(std::max(a[0], b[0]) + r);
  const double y0 = std::floor(std::min(a[1], b[1]) - r), y1 = std::ceil(std::max(a[1], b[1]) + r);
  // The negated form also returns early when a bound is NaN, before the conversions to unsigned
  // below. Past this test the box overlaps the canvas, so clamping leaves a valid inclusive range.
  if (!(x1 >= 0 && y1 >= 0 && x0 < p.w && y0 < p.h)) return false;
  const std::uint32_t cx0 = std::uint32_t(std::max(0.0, x0)), cy0 = std::uint32_t(std::max(0.0, y0));
  const std::uint32_t cx1 = std::uint32_t(std::min<double>(p.w - 1, x1)), cy1 = std::uint32_t(std::min<double>(p.h - 1, y1));
  const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1], len2 = dx * dx + dy * dy;
  bool any = false;
  for (std::uint32_t y = cy0; y <= cy1; ++y) {
    for (std::uint32_t x = cx0; x <= cx1; ++x) {
      const double px = x + 0.5 - a[0], py = y + 0.5 - a[1];
      // t is the nearest point's position along the segment. Clamping it to 0..1 rounds the
      // stroke's ends, and a zero-length segment takes t = 0, which makes a disc.
      double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const double ex = px - t * dx, ey = py - t * dy;
      if (ex * ex + ey * ey <= r2) {
        labels[std::size_t{y} * p.w + x] = label;
        any = true;
      }
    }
  }
  return any;
}

// Level queues: first in, first out; a pixel enters at most one of them once.
struct LevelQueues {
  std::array<std::vector<std::uint32_t>, 256> items;
  std::array<std::size_t, 256> head{};
};

// How often the long loops look at the watch: rarely enough to cost nothing, often enough that
// a stop is seen within milliseconds.
constexpr std::uint64_t kWatchEvery = std::uint64_t{1} << 16;

// The flood's share of the progress, in thousandths: it is most of a solve's time.
constexpr std::uint32_t kFloodFrom = 50, kFloodTo = 850;

// False when the watch stopped it; `labels` is then partly flooded and must not be used.
bool flood(const Plane& p, std::span<const std::uint8_t> ink, std::vector<std::uint16_t>& labels,
           std::vector<std::uint8_t>& levels, const ColorizeSettings& s, const ColorizeSolveWatch& watch) {
  const std::uint64_t n = std::uint64_t{p.w} * p.h;
  const std::uint8_t T = s.line_threshold, B = s.wall_threshold;
  // Ink up to T counts as open paper and shares queue 0, so faint smudges do not slow a colour
  // down. With T = 16, ink 10 gives priority 0 and ink 40 gives 40.
  auto priority = [&](std::uint64_t i) -> std::uint8_t { return ink[i] > T ? ink[i] : 0; };
  std::vector<std::uint8_t> queued(n, 0);
  LevelQueues q;
  std::array<std::uint64_t, 4> around{};
  // Seeds the queues with the unlabelled rim of the strokes. Stamped pixels keep level 0, so
  // `drop_leaks` cannot take them for leaks. The wall rule is not applied here: a stroke lying on
  // a wall passes its colour to both sides.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (labels[i] == 0) continue;
    const int k = neighbours(i, p, around);
    for (int j = 0; j < k; ++j) {
      const std::uint64_t m = around[j];
      if (labels[m] != 0 || queued[m]) continue;
      queued[m] = 1;
      // 32 bits hold the index because `prepare_colorize_solve` refuses canvases above 2^29
      // pixels.
      q.items[priority(m)].push_back(std::uint32_t(m));
    }
  }
  std::uint64_t labelled = 0;
  for (int level = 0; level < 256; ++level) {
    auto& list = q.items[level];
    // The current list can grow while it is walked, since neighbours no darker than this level
    // join it. Hence the index and the size read again on each turn.
    for (std::size_t& at = q.head[level]; at < list.size(); ++at) {
      const std::uint64_t i = list[at];
      if (labels[i] != 0) continue;
      const int k = neighbours(i, p, around);
      std::uint16_t label = 0;
      // The first labelled neighbour in the fixed order decides, so ties between colours come out
      // the same on every run.
      for (int j = 0; j < k && label == 0; ++j) label = labels[around[j]];
      if (label == 0) continue;
      if (++labelled % kWatchEvery == 0) {
        // Maps the labelled share onto 50..850. With n = 1,000,000 and 524,288 pixels labelled,
        // 800 * 524288 / 1000000 is 419, so 469 is reported.
        watch.reach(kFloodFrom + std::uint32_t((kFloodTo - kFloodFrom) * labelled / n));
        if (watch.stopped()) return false;
      }
      labels[i] = label;
      levels[i] = std::uint8_t(level);
      const bool on_wall = s.walls && ink[i] >= B;
      for (int j = 0; j < k; ++j) {
        const std::uint64_t m = around[j];
        if (labels[m] != 0 || queued[m]) continue;
        // With walls on, colour may enter a wall and run along it but not step off to lighter
        // pixels. With B = 64, ink 200 passes its label to ink 70 but not to ink 30. The refused
        // pixel is not marked queued, so a colour from its other side can still claim it; if none
        // does, it stays clear.
        if (on_wall && ink[m] < B) continue;
        queued[m] = 1;
        // The level does not fall along a path, so it records the darkest ink crossed. White paper
        // behind a line of ink 40 has priority 0 but is queued at 40, which is how `drop_leaks`
        // recognises it.
        q.items[std::max<int>(level, priority(m))].push_back(std::uint32_t(m));
      }
    }
    // Later pushes go to higher levels, so this queue is finished and its memory can be released
    // before the flood ends.
    std::vector<std::uint32_t>().swap(list);
  }
  return !watch.stopped();
}

// Clears leaked areas: open paper a hint reached only across ink, whose edge mostly touches
// another hint's colour.
void drop_leaks(const Plane& p, std::span<const std::uint8_t> ink, std::vector<std::uint16_t>& labels,
                const std::vector<std::uint8_t>& levels, std::uint8_t T, float amount) {
  const std::uint64_t n = std::uint64_t{p.w} * p.h;
  // Open paper reached from a stroke without crossing ink has level 0. A level above T on such a
  // pixel means its colour came through a line.
  auto leaked = [&](std::uint64_t i) { return labels[i] != 0 && ink[i] <= T && levels[i] > T; };
  struct Counts {
    std::uint64_t contested = 0, walled = 0;
  };
  std::map<std::uint32_t, Counts> groups;  // key: label << 8 | level
  std::array<std::uint64_t, 4> around{};
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!leaked(i)) continue;
    // Pixels are grouped by label and level, not by connection, so separate areas that one hint
    // reached at the same level are kept or cleared together.
    Counts& c = groups[std::uint32_t(labels[i]) << 8 | levels[i]];
    const int k = neighbours(i, p, around);
    for (int j = 0; j < k; ++j) {
      const std::uint64_t m = around[j];
      // Inked neighbours count as walled, and open paper of another colour as contested.
      // Neighbours with the same label or none count for neither side.
      if (ink[m] > T)
        ++c.walled;
      else if (labels[m] != 0 && labels[m] != labels[i])
        ++c.contested;
    }
  }
  std::vector<std::uint32_t> cleared;
  for (const auto& [key, c] : groups) {
    const float total = float(c.contested + c.walled);
    // With 30 contested and 10 walled edges, an amount of 0.5 clears the group (30 > 20) and 0.8
    // keeps it (30 < 32). Keys are collected in map order, so `cleared` is sorted as the binary
    // search below requires.
    if (c.contested + c.walled > 0 && float(c.contested) > total * amount) cleared.push_back(key);
  }
  if (cleared.empty()) return;
  std::vector<std::uint64_t> drop;
  for (std::uint64_t i = 0; i < n; ++i)
    if (leaked(i) && std::binary_search(cleared.begin(), cleared.end(), std::uint32_t(labels[i]) << 8 | levels[i]))
      drop.push_back(i);
  for (std::uint64_t i : drop) labels[i] = 0;
}

// Only the link goes. The tiles stay, so the layer keeps its last colours as a plain raster layer.
void unlink(ColorizeSolveContext& ctx, Layer& layer, std::string_view detail_format) {
  layer.colorize.reset();
  ++ctx.doc.revision;
  if (ctx.history) mark_history_changed_without_step(*ctx.history);
  if (ctx.show_status)
    ctx.show_status("Colorize hints removed", fmt::format(fmt::runtime(detail_format), layer.name), 1);
}

}  // namespace

ColorizeSettings colorize_settings_of(const ColorizeLayerData& link) {
  ColorizeSettings s;
  s.drop_leaks = link.amount;
  s.walls = link.mode != 0;
  s.wall_threshold = link.option.value_or(64);
  return s;
}

// The weights add up to 256, so white gives l = 255 and ink 0. Opaque black gives 255, black at
// alpha 128 gives 128, and a fully transparent pixel gives 0 whatever its colour.
std::uint8_t ink_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  const std::uint32_t l = (54u * r + 183u * g + 19u * b) / 256u;
  return std::uint8_t((127u + a * (255u - l)) / 255u);
}

std::vector<std::uint8_t> solve_colorize_pixels(std::span<const std::uint8_t> line, std::uint32_t width,
                                                std::uint32_t height, std::span<const ColorizeHintData> hints,
                                                const ColorizeSettings& settings, const ColorizeSolveWatch& watch) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0 || line.size() != n * 4) return {};
  std::vector<std::uint8_t> out(n * 4, 0);
  if (hints.empty()) return out;
  const Plane p{width, height};
  std::vector<std::uint8_t> ink(n);
  for (std::uint64_t i = 0; i < n; ++i) ink[i] = ink_of(line[i * 4], line[i * 4 + 1], line[i * 4 + 2], line[i * 4 + 3]);

  std::vector<std::uint16_t> labels(n, 0);
  bool stamped = false;
  // Hint k gets label k + 1 because 0 is taken. The cap keeps labels within 16 bits, and hints
  // beyond it are ignored.
  const std::size_t count = std::min(hints.size(), kColorizeSolvedHints);
  for (std::size_t k = 0; k < count; ++k) {
    const ColorizeHintData& h = hints[k];
    // A pixel centre is at most about 0.707 from any point inside the canvas, so a radius of 0.75
    // lets even the thinnest hint mark a pixel.
    const float r = std::max(h.size * 0.5f, 0.75f);
    if (!std::isfinite(r)) continue;
    const auto label = std::uint16_t(k + 1);
    if (h.points.size() == 1) stamped |= stamp_hint_segment(labels, p, h.points[0], h.points[0], r, label);
    for (std::size_t i = 0; i + 1 < h.points.size(); ++i)
      stamped |= stamp_hint_segment(labels, p, h.points[i], h.points[i + 1], r, label);
  }
  if (!stamped) return out;

  std::vector<std::uint8_t> levels(n, 0);
  if (watch.stopped()) return {};
  watch.reach(kFloodFrom);
  if (!flood(p, ink, labels, levels, settings, watch)) return {};
  if (settings.drop_leaks) drop_leaks(p, ink, labels, levels, settings.line_threshold, *settings.drop_leaks);
  if (watch.stopped()) return {};
  watch.reach(kFloodTo + 50);

  for (std::uint64_t i = 0; i < n; ++i) {
    if (labels[i] == 0) continue;
    const Rgba8Bytes& c = hints[labels[i] - 1].color;
    // A fully transparent hint still competes in the flood, so it holds its area clear against
    // other colours. Any other alpha is painted opaque.
    if (c[3] == 0) continue;
    out[i * 4] = c[0], out[i * 4 + 1] = c[1], out[i * 4 + 2] = c[2], out[i * 4 + 3] = 255;
  }
  return out;
}

void mark_history_changed_without_step(UndoHistory& history) {
  ++history.change_counter;
  close_merge_windows(history);
  history.saved_state_lost = true;
}

ColorizeSolve prepare_colorize_solve(ColorizeSolveContext& ctx, std::uint64_t layer_id, ColorizeSolveInput& out) {
  auto at = layer_index_of(ctx.doc, layer_id);
  if (!at || !ctx.doc.layers[*at].colorize) return ColorizeSolve::Unchanged;
  const SharedRecord<ColorizeLink> link = ctx.doc.layers[*at].colorize;
  const std::string name = ctx.doc.layers[*at].name;

  const std::uint64_t n = std::uint64_t{ctx.width} * ctx.height;
  // The pixel limit is tested first, which also keeps n * 16 from overflowing.
  if (n > kColorizeMaxPixels || !allocation_may_succeed(n * 16)) {
    // Counts 8 bytes a pixel, rounded up to whole MiB: 4000 x 3000 pixels give 92.
    const std::string size = n >= (std::uint64_t{1} << 61) ? std::string("more")
                                                           : fmt::format("about {} MiB", (n + 131071) / 131072);
    if (ctx.show_status)
      ctx.show_status("Colorize needs more memory",
                      fmt::format("Solving '{}' needs {} of temporary memory, more than the {} MiB Quoril can safely "
                                  "use right now, so its colors were not updated. Close other documents or use a "
                                  "smaller canvas, then change a hint or the lines to solve again.",
                                  name, size, 4096),
                      1);
    return ColorizeSolve::Unchanged;
  }

  const Layer* line = nullptr;
  // A source that is itself a colour layer does not count as a line layer, so the link is removed
  // in that case too.
  for (const Layer& l : ctx.doc.layers)
    if (l.id == link->data.source_id && !l.colorize) {
      line = &l;
      break;
    }
  if (!line) {
    unlink(ctx, ctx.doc.layers[*at],
           "'{}' solved over a line layer that is no longer there, so it keeps the color it shows as an ordinary "
           "raster layer.");
    return ColorizeSolve::Unlinked;
  }
  auto blobs = snapshot_grid_blobs(ctx.store, line->tiles);
  if (!blobs) return ColorizeSolve::ReadFault;
  out = ColorizeSolveInput{layer_id, link, line->tiles, std::move(*blobs), ctx.store, ctx.width, ctx.height};
  return ColorizeSolve::Replaced;
}

std::optional<TileGrid> run_colorize_solve(const ColorizeSolveInput& in, const ColorizeSolveWatch& watch) {
  auto pixels = pixels_from_blobs(in.line_blobs, in.width, in.height);
  // `ink_of` expects straight colour. Premultiplied values would darken translucent pixels and
  // overstate their ink.
  unpremultiply_linear_pixels(pixels);
  if (watch.stopped()) return std::nullopt;
  std::vector<std::uint8_t> solved = solve_colorize_pixels(pixels, in.width, in.height, in.link->data.hints,
                                                           colorize_settings_of(in.link->data), watch);
  if (solved.empty() || watch.stopped()) return std::nullopt;
  // Opaque or clear pixels only: the straight colours are already the tiles' form.
  auto grid = grid_from_rgba(in.store, solved, in.width, in.height);
  if (watch.stopped()) return std::nullopt;
  watch.reach(1000);
  return grid;
}

bool install_colorize_solve(DocumentLayers& doc, const ColorizeSolveInput& in, TileGrid solved) {
  auto at = layer_index_of(doc, in.layer_id);
  // The document may have changed while a worker was solving, so the link and the line tiles must
  // both still match the input. On a mismatch the layer is left untouched.
  if (!at || doc.layers[*at].colorize != in.link) return false;
  const auto line = std::find_if(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) {
    return l.id == in.link->data.source_id && !l.colorize;
  });
  if (line == doc.layers.end() || line->tiles != in.line_tiles) return false;
  Layer& layer = doc.layers[*at];
  layer.tiles = std::move(solved);
  // Occupancy is derived from the tiles and has to be rebuilt whenever they are replaced.
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  return true;
}

ColorizeSolve solve_colorize_layer(ColorizeSolveContext& ctx, std::uint64_t layer_id) {
  ColorizeSolveInput in;
  const ColorizeSolve prepared = prepare_colorize_solve(ctx, layer_id, in);
  if (prepared != ColorizeSolve::Replaced) return prepared;
  // The default watch has no stop flag, so an empty result here means the line image did not match
  // the canvas.
  auto solved = run_colorize_solve(in);
  if (!solved || !install_colorize_solve(ctx.doc, in, std::move(*solved))) return ColorizeSolve::Unchanged;
  return ColorizeSolve::Replaced;
}

}  // namespace quoril
