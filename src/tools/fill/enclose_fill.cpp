/*
 * Finds the part of a selection that colour floods started at its contour cannot reach. The main
 * function validates the input, records a fill seed for each contour pixel, sorts the records so
 * equal seeds form groups, then floods the bounds rectangle group by group. Selected pixels that
 * no flood reached become the result mask. One budget object passes through the helpers and counts
 * steps, bytes and time; the first refused charge ends the run with an error instead of a partial
 * mask.
 */
#include "tools/fill/enclose_fill.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace quoril {

namespace {

using Fail = std::unexpected<EncloseFillError>;

// Landing exactly on the step limit is still allowed. The clock is read only once at least 1024
// steps have accumulated since the last reading, which keeps this cheap enough for per-pixel
// calls. A budget with no deadline is never timed out.
std::expected<void, EncloseFillError> charge_steps(EncloseFillBudget& b, std::uint64_t n) {
  b.steps += n;
  if (b.steps > b.step_limit) return Fail(EncloseFillError::Steps);
  if (b.steps >= b.next_clock_check) {
    if (b.deadline && std::chrono::steady_clock::now() >= *b.deadline) return Fail(EncloseFillError::Time);
    b.next_clock_check = b.steps + 1024;
  }
  return {};
}

// A refused charge leaves the byte counter unchanged. Callers charge before they allocate, so the
// limit is enforced before the memory is taken.
std::expected<void, EncloseFillError> charge_bytes(EncloseFillBudget& b, std::uint64_t n) {
  if (b.bytes_in_use + n > b.memory_limit) return Fail(EncloseFillError::Memory);
  b.bytes_in_use += n;
  b.peak_bytes = std::max(b.peak_bytes, b.bytes_in_use);
  return {};
}

// Clamped so that releasing more than is held gives zero instead of wrapping the unsigned counter.
void release_bytes(EncloseFillBudget& b, std::uint64_t n) { b.bytes_in_use -= std::min(n, b.bytes_in_use); }

struct ContourRecord {
  std::uint32_t index;  // inside the bounds
  std::uint32_t rgba;
  float lab[6];
  bool exact_allowed, seed_opaque;

  // The index is left out on purpose: two contour pixels at different places compare equal when
  // their seeds do, which is what grouping relies on.
  auto key() const {
    return std::make_tuple(rgba, lab[0], lab[1], lab[2], lab[3], lab[4], lab[5], exact_allowed, seed_opaque);
  }
  bool same_seed(const ContourRecord& o) const { return key() == o.key(); }
};

// Evaluates the expression once and returns its error from the enclosing function, which must
// itself return a std::expected with this error type. A success value is discarded.
#define QUORIL_TRY(expr)                                  \
  do {                                                    \
    if (auto r_ = (expr); !r_) return Fail(r_.error());   \
  } while (0)

}  // namespace

EncloseFillBudget start_enclose_fill_budget() {
  EncloseFillBudget b;
  // The deadline is fixed here, so time spent between creating the budget and starting the fill
  // counts too. Relies on a default-constructed budget having a time limit.
  b.deadline = std::chrono::steady_clock::now() + *b.time_limit;
  return b;
}

std::string_view enclose_fill_error_text(EncloseFillError e) {
  switch (e) {
    case EncloseFillError::InputInvalid:
      return "The selection or reference image could not be read safely. No fill was applied.";
    case EncloseFillError::Memory:
      return "This enclosure needs too much working memory. No fill was applied. Use a smaller or tighter selection.";
    case EncloseFillError::Contour:
      return "This selection has too many contour pixels. No fill was applied. Use a smaller or simpler enclosure.";
    case EncloseFillError::Steps:
    case EncloseFillError::Time:
      return "This enclosure needs too much processing. No fill was applied. Use a smaller or tighter selection, or "
             "choose Point sampling in the Fill tool options.";
  }
  // Reached only for a value outside the enumerators; the caller then gets an empty view.
  return {};
}

std::expected<void, EncloseFillError> push_fill_work_item(EncloseFillBudget& b, std::vector<std::uint32_t>& list,
                                                          std::uint32_t entry, std::size_t entry_limit) {
  QUORIL_TRY(charge_steps(b, 1));
  if (list.size() >= entry_limit) return Fail(EncloseFillError::Memory);
  if (list.size() == list.capacity()) {
    // Capacity doubles from a minimum of 64 but stops at the entry limit. A full list of 64 grows
    // to 128: 512 bytes are charged, then the old 256 released, because both buffers exist while
    // reserve copies.
    const std::size_t cap = std::min(std::max<std::size_t>(64, list.size() * 2), entry_limit);
    QUORIL_TRY(charge_steps(b, 0));
    QUORIL_TRY(charge_bytes(b, cap * 4));
    const std::size_t old = list.capacity();
    list.reserve(cap);
    release_bytes(b, old * 4);
    QUORIL_TRY(charge_steps(b, 0));
  }
  list.push_back(entry);
  return {};
}

std::expected<EncloseFillResult, EncloseFillError> enclose_and_fill_regions(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::uint8_t tolerance,
    std::span<const std::uint8_t> selection, const RegionBounds& bounds, bool premultiplied, std::uint8_t sample,
    EncloseFillBudget& budget) {
  constexpr std::uint32_t kMax31 = 0x7FFF'FFFF;
  // With both sides below 2^31, width * height * 4 fits in 64 bits, so the size checks below
  // cannot wrap.
  if (width > kMax31 || height > kMax31 || width == 0 || height == 0) return Fail(EncloseFillError::InputInvalid);
  if (bounds.x0 > bounds.x1 || bounds.y0 > bounds.y1 || bounds.x1 >= width || bounds.y1 >= height)
    return Fail(EncloseFillError::InputInvalid);
  const std::uint64_t n = std::uint64_t{width} * height;
  if (pixels.size() != n * 4 || selection.size() != n) return Fail(EncloseFillError::InputInvalid);
  // Bounds are inclusive at both ends, hence the + 1.
  const std::uint32_t bw = bounds.x1 - bounds.x0 + 1, bh = bounds.y1 - bounds.y0 + 1;
  const std::uint64_t bn = std::uint64_t{bw} * bh;
  // Local indices are stored as 32-bit values, and the final loop's 32-bit counter must be able to
  // reach bn to stop.
  if (bn > 0xFFFF'FFFFull) return Fail(EncloseFillError::InputInvalid);

  QUORIL_TRY(charge_bytes(budget, 2 * bn));
  std::vector<std::uint8_t> stamp(bn, 0), reached(bn, 0);
  QUORIL_TRY(charge_steps(budget, 2 * bn));
  // Maps an index inside the bounds to one on the canvas. With x0 = 10, y0 = 20, bw = 5 and width
  // = 100, local 7 is row 1, column 2, giving 21 * 100 + 12 = 2112.
  auto canvas_index = [&](std::uint32_t li) {
    return std::uint64_t{bounds.y0 + li / bw} * width + bounds.x0 + li % bw;
  };

  // Contour: selected pixels with an unselected neighbour inside the canvas.
  std::vector<ContourRecord> records;
  std::uint64_t selected = 0;
  // Squares the sample size after forcing it odd: 4 becomes 5 and costs 25 steps, 0 becomes 1 and
  // costs 1.
  const std::uint64_t seed_cost = std::uint64_t{static_cast<std::uint8_t>(sample | 1)} * (sample | 1);
  for (std::uint32_t y = bounds.y0; y <= bounds.y1; ++y) {
    for (std::uint32_t x = bounds.x0; x <= bounds.x1; ++x) {
      const std::uint64_t i = std::uint64_t{y} * width + x;
      if (selection[i] == 0) continue;
      QUORIL_TRY(charge_steps(budget, 9));
      ++selected;
      bool contour = false;
      for (int dy = -1; dy <= 1 && !contour; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const std::int64_t nx = std::int64_t{x} + dx, ny = std::int64_t{y} + dy;
          // Off-canvas neighbours don't count as unselected, so a selection covering the whole
          // canvas has no contour, and nothing is flooded. The test uses the canvas, not the
          // bounds, so pixels on the bounds edge still see what lies outside.
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          if (selection[std::uint64_t(ny) * width + std::uint64_t(nx)] == 0) {
            contour = true;
            break;
          }
        }
      }
      if (!contour) continue;
      if (records.size() >= budget.contour_limit) return Fail(EncloseFillError::Contour);
      QUORIL_TRY(charge_steps(budget, seed_cost));
      if (records.size() == records.capacity()) {
        const std::size_t cap = std::min<std::size_t>(std::max<std::size_t>(64, records.size() * 2), budget.contour_limit);
        // Each record is charged at a flat 40 bytes; keep this in step with the struct if fields
        // are added.
        QUORIL_TRY(charge_bytes(budget, cap * 40));
        const std::size_t old = records.capacity();
        records.reserve(cap);
        release_bytes(budget, old * 40);
      }
      const FillSeed s = build_fill_seed(pixels, i, tolerance, selection, premultiplied, width, height, sample);
      ContourRecord r{static_cast<std::uint32_t>((y - bounds.y0) * bw + (x - bounds.x0)), s.seed_rgba,
                      {s.seed_lab_grey[0], s.seed_lab_grey[1], s.seed_lab_grey[2], s.seed_lab_white[0],
                       s.seed_lab_white[1], s.seed_lab_white[2]},
                      s.exact_allowed, s.seed_opaque};
      records.push_back(r);
    }
  }
  // Records with identical seeds side by side, so each colour floods once.
  QUORIL_TRY(charge_steps(budget, records.size() * 16));
  std::sort(records.begin(), records.end(), [](const ContourRecord& a, const ContourRecord& b) { return a.key() < b.key(); });

  std::vector<std::uint32_t> work;
  std::uint64_t reached_count = 0;
  std::uint8_t current = 0;
  for (std::size_t g = 0; g < records.size() && reached_count < selected;) {
    std::size_t end = g + 1;
    while (end < records.size() && records[end].same_seed(records[g])) ++end;
    // Stamps hold the number of the group that last queued a pixel, so the array needs no clearing
    // between groups. After group 255 the numbers run out: the array is wiped and numbering
    // restarts at 1, as 0 means not queued.
    if (current == 255) {
      std::fill(stamp.begin(), stamp.end(), std::uint8_t{0});
      QUORIL_TRY(charge_steps(budget, bn));
      current = 0;
    }
    ++current;
    QUORIL_TRY(charge_steps(budget, seed_cost));
    // Records keep only the values needed for comparison, so the full seed is rebuilt from the
    // group's first pixel.
    const FillSeed seed = build_fill_seed(pixels, canvas_index(records[g].index), tolerance, selection, premultiplied,
                                          width, height, sample);
    // Converts the limit into a number of four-byte entries.
    const std::size_t limit = budget.work_list_limit / 4;
    for (std::size_t k = g; k < end; ++k) {
      const std::uint32_t start = records[k].index;
      // An earlier start in this group already queued this pixel.
      if (stamp[start] == current) continue;
      stamp[start] = current;
      QUORIL_TRY(push_fill_work_item(budget, work, start, limit));
      while (!work.empty()) {
        const std::uint32_t li = work.back();
        work.pop_back();
        QUORIL_TRY(charge_steps(budget, 1));
        if (++budget.items > budget.item_limit) return Fail(EncloseFillError::Steps);
        // A pixel that doesn't match stops the flood there and isn't marked reached. Its stamp
        // stays, so this group won't test it again, though a later group may.
        if (!pixel_matches_fill_seed(seed, canvas_index(li))) continue;
        // Reached marks persist across groups, so a pixel flooded by several colours is counted
        // once.
        if (!reached[li]) {
          reached[li] = 1;
          ++reached_count;
        }
        const std::uint32_t lx = li % bw, ly = li / bw;
        // Four-way neighbours, with -1 for those outside the bounds. The column tests prevent row
        // wrap: with bw = 5, local 4 has no right neighbour, since 5 starts the next row.
        const std::int64_t next[4] = {lx > 0 ? std::int64_t{li} - 1 : -1, lx + 1 < bw ? std::int64_t{li} + 1 : -1,
                                      ly > 0 ? std::int64_t{li} - bw : -1, ly + 1 < bh ? std::int64_t{li} + bw : -1};
        for (const std::int64_t j : next) {
          if (j < 0 || stamp[j] == current) continue;
          // Stamped when queued, not when popped, so a pixel enters the list at most once per
          // group.
          stamp[j] = current;
          QUORIL_TRY(push_fill_work_item(budget, work, static_cast<std::uint32_t>(j), limit));
        }
      }
    }
    g = end;
  }

  EncloseFillResult out;
  QUORIL_TRY(charge_bytes(budget, bn));
  // The mask covers the bounds rectangle row by row, not the whole canvas.
  out.mask.assign(bn, 0);
  QUORIL_TRY(charge_steps(budget, bn));
  for (std::uint32_t li = 0; li < bn; ++li) {
    if (selection[canvas_index(li)] != 0 && !reached[li]) {
      out.mask[li] = 1;
      ++out.count;
    }
  }
  return out;
}

}  // namespace quoril
