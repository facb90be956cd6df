#include "app/documents/picture_opening.h"

#include <imgui.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/live_document.h"
#include "app/ui_host_state.h"
#include "canvas/coarse_composite.h"
#include "canvas/compositor.h"
#include "canvas/cpu/reference_composite.h"
#include "common/process_values.h"
#include "document/view_transform.h"
#include "io/raster/image_document.h"
#include "common/quit_record.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace {

// The loading pattern: two quiet blue-greys in wide diagonal bands, unlike the backdrop's grey
// and the grey of a canvas not yet composited, so a part still to come never looks like lost
// work.
constexpr ImU32 kLoadingBase = IM_COL32(0x4c, 0x55, 0x60, 0xff);
constexpr ImU32 kLoadingBand = IM_COL32(0x56, 0x60, 0x6c, 0xff);
constexpr float kBandWidth = 24.0f;

// Never destroyed: a worker still held as the process ends reads it after static teardown began.
const std::optional<std::filesystem::path>& hold_file() {
  static const auto* file = new std::optional<std::filesystem::path>([]() -> std::optional<std::filesystem::path> {
    const char* value = std::getenv("QUORIL_HOLD_OPENING_ROWS");
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
  }());
  return *file;
}

// With QUORIL_HOLD_OPENING_PAST_DROP set as well, a dropped decode stays held too, as one deep
// in a long strip would be: tests see that nothing (a quit among them) waits for such a worker.
void wait_while_held(const std::atomic<bool>* dropped) {
  const auto& file = hold_file();
  if (!file) return;
  static const bool past_drop = [] {
    const char* value = std::getenv("QUORIL_HOLD_OPENING_PAST_DROP");
    return value && *value;
  }();
  std::error_code error;
  // The quit's record (common/quit_record.h) says when a read came to the hold, for tests that
  // need it held there.
  if (past_drop && std::filesystem::exists(*file, error)) record_quit_step("held: a picture's read");
  while (std::filesystem::exists(*file, error) &&
         (past_drop || !(dropped && dropped->load(std::memory_order_relaxed))))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The bands over the loading part of the canvas, clipped to it.
void draw_loading_pattern(ImDrawList* list, ImVec2 a, ImVec2 b) {
  list->AddRectFilled(a, b, kLoadingBase);
  list->PushClipRect(a, b, true);
  const float height = b.y - a.y;
  for (float x = a.x - height; x < b.x; x += 2 * kBandWidth)
    list->AddQuadFilled({x, b.y}, {x + kBandWidth, b.y}, {x + kBandWidth + height, a.y}, {x + height, a.y}, kLoadingBand);
  list->PopClipRect();
}

// The tiles' bytes in linear light, 16 bits: integer sums keep the per-pixel work to a lookup
// and an add.
const std::array<std::uint16_t, 256>& linear16_table() {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> t{};
    const auto& decode = srgb_decode_byte_table();
    for (int i = 0; i < 256; ++i) t[std::size_t(i)] = std::uint16_t(std::lround(decode[std::size_t(i)] * 65535.0f));
    return t;
  }();
  return table;
}

// A block's linear-light sums of its pixels' premultiplied colour and of their alpha, over
// `count` pixels, composited over the white paper: the preview pixel, opaque, sRGB-encoded.
void encode_over_paper(const std::uint64_t* sum, std::uint64_t alpha, std::uint64_t pixels, std::uint8_t* out) {
  const float count = float(pixels);
  const float paper = 1.0f - float(alpha) / (255.0f * count);
  for (int c = 0; c < 3; ++c) {
    const float v = std::clamp(srgb_encode_value(float(sum[c]) / (65535.0f * count) + paper), 0.0f, 1.0f);
    out[c] = std::uint8_t(std::lround(v * 255.0f));
  }
  out[3] = 255;
}

// One preview pixel from the straight sRGB RGBA8 pixels [x0, x1) x [y0, y1) of `rows` (`width`
// a row, the first of them the picture's row `first_row`): as the canvas's own reduced level
// shows them, the picture being one Normal layer over opaque white Paper. Each pixel is taken
// in the layer tiles' form (premultiplied in linear light, sRGB-encoded bytes), the block
// averaged in linear light and composited over the paper there; compositing over an opaque colour is linear in the layer's premultiplied values, so
// the average of the composite is the composite of the average. Opaque, sRGB-encoded.
void reduce_over_paper(const std::uint8_t* rows, std::uint32_t first_row, std::uint32_t width, std::uint32_t x0,
                       std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, std::uint8_t* out) {
  const auto& linear = linear16_table();
  const auto& scale = linear_light_scale_table();
  std::uint64_t sum[3] = {0, 0, 0};
  std::uint64_t alpha = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* p = rows + (std::size_t{y - first_row} * width + x0) * 4;
    for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
      const unsigned a = p[3];
      alpha += a;
      if (a == 255) {
        sum[0] += linear[p[0]], sum[1] += linear[p[1]], sum[2] += linear[p[2]];
      } else if (a != 0) {
        for (int c = 0; c < 3; ++c) sum[c] += linear[scale[p[c] * 256u + a]];
      }
    }
  }
  encode_over_paper(sum, alpha, std::uint64_t{y1 - y0} * (x1 - x0), out);
}

// A row of preview pixels, each the block of `step` x (y1 - y0) picture pixels under it, exactly
// as reduce_over_paper makes each one, read a picture row at a time: the strip streams through
// once, rather than a block's rows far apart for each pixel.
void reduce_block_row_over_paper(const std::uint8_t* rows, std::uint32_t first_row, std::uint32_t width,
                                 std::uint32_t step, std::uint32_t y0, std::uint32_t y1, std::uint32_t preview_width,
                                 std::vector<std::uint64_t>& sums, std::uint8_t* out) {
  const auto& linear = linear16_table();
  const auto& scale = linear_light_scale_table();
  sums.assign(std::size_t{preview_width} * 4, 0);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* p = rows + std::size_t{y - first_row} * width * 4;
    for (std::uint32_t px = 0; px < preview_width; ++px) {
      const std::uint32_t n = std::min(width, px * step + step) - px * step;
      // A block's row at most 256 pixels: its sums fit 32 bits.
      std::uint32_t r = 0, g = 0, b = 0, alpha = 0;
      for (std::uint32_t i = 0; i < n; ++i, p += 4) {
        const unsigned a = p[3];
        alpha += a;
        if (a == 255) {
          r += linear[p[0]], g += linear[p[1]], b += linear[p[2]];
        } else if (a != 0) {
          r += linear[scale[p[0] * 256u + a]], g += linear[scale[p[1] * 256u + a]], b += linear[scale[p[2] * 256u + a]];
        }
      }
      std::uint64_t* sum = &sums[std::size_t{px} * 4];
      sum[0] += r, sum[1] += g, sum[2] += b, sum[3] += alpha;
    }
  }
  for (std::uint32_t px = 0; px < preview_width; ++px) {
    const std::uint64_t* sum = &sums[std::size_t{px} * 4];
    const std::uint32_t n = std::min(width, px * step + step) - px * step;
    encode_over_paper(sum, sum[3], std::uint64_t{y1 - y0} * n, out + std::size_t{px} * 4);
  }
}

}  // namespace

void begin_opening_picture(OpeningPicture& picture, std::uint32_t width, std::uint32_t height) {
  std::uint32_t step = 1;
  while (std::max(width, height) > kOpeningPreviewEdge * step && step < 256) step *= 2;
  std::lock_guard hold(picture.lock);
  if (picture.width == width && picture.height == height) return;
  picture.width = width;
  picture.height = height;
  picture.step = step;
  picture.preview_width = (width + step - 1) / step;
  picture.preview_height = (height + step - 1) / step;
  picture.preview.assign(std::size_t(picture.preview_width) * picture.preview_height * 4, 0);
  picture.rows_done = picture.rows_taken = picture.rows_inflated = picture.rows_seen = 0;
  picture.rows_ahead.clear();
  picture.whole = picture.look_is_document = false;
  ++picture.revision;
}

float opening_rows_share(std::uint32_t rows, std::uint32_t inflated, std::uint32_t height) {
  if (height == 0) return 0.0f;
  const float made = float(std::min(rows, height)) / float(height);
  if (inflated == 0) return made;
  return kInflateShare * float(std::min(inflated, height)) / float(height) + (1.0f - kInflateShare) * made;
}

void take_opening_picture_look(OpeningPicture& picture, std::uint32_t look_width, std::uint32_t look_height,
                               std::span<const std::uint8_t> rgba) {
  std::uint32_t width = 0, height = 0, step = 1, preview_width = 0, preview_height = 0, rows_done = 0;
  {
    std::lock_guard hold(picture.lock);
    width = picture.width, height = picture.height, step = picture.step;
    preview_width = picture.preview_width, preview_height = picture.preview_height, rows_done = picture.rows_done;
  }
  if (width == 0 || look_width == 0 || look_height == 0 || rgba.size() < std::size_t{look_width} * look_height * 4)
    return;
  // The look's pixels over a preview pixel's block of the picture; at least one (a look
  // smaller than the preview is spread over it).
  const auto span_of = [step](std::uint32_t p, std::uint32_t edge, std::uint32_t look_edge) {
    const std::uint32_t a = std::uint32_t(std::uint64_t{p} * step * look_edge / edge);
    const std::uint32_t b = std::uint32_t((std::min<std::uint64_t>(edge, std::uint64_t{p + 1} * step) * look_edge + edge - 1) / edge);
    return std::pair{std::min(a, look_edge - 1), std::clamp(b, a + 1, look_edge)};
  };
  const std::uint32_t py0 = rows_done / step;
  if (py0 >= preview_height) return;
  std::vector<std::uint8_t> reduced(std::size_t(preview_height - py0) * preview_width * 4);
  if (look_width < preview_width && look_height < preview_height) {
    // A look smaller than the preview (a camera's thumbnail) spread smoothly over it: each of
    // its pixels over the paper, then between their centres, so it reads as a soft picture
    // rather than as blocks.
    std::vector<std::uint8_t> over(std::size_t{look_width} * look_height * 4);
    for (std::uint32_t y = 0; y < look_height; ++y)
      for (std::uint32_t x = 0; x < look_width; ++x)
        reduce_over_paper(rgba.data(), 0, look_width, x, x + 1, y, y + 1, &over[(std::size_t{y} * look_width + x) * 4]);
    const auto at = [step](std::uint32_t p, std::uint32_t edge, std::uint32_t look_edge) {
      const float f = std::clamp((float(p) + 0.5f) * float(step) / float(edge) * float(look_edge) - 0.5f, 0.0f,
                                 float(look_edge - 1));
      const auto i = std::min(std::uint32_t(f), look_edge - 1);
      return std::tuple{i, std::min(i + 1, look_edge - 1), f - float(i)};
    };
    tbb::parallel_for(py0, preview_height, [&](std::uint32_t py) {
      const auto [y0, y1, fy] = at(py, height, look_height);
      std::uint8_t* out = reduced.data() + std::size_t(py - py0) * preview_width * 4;
      for (std::uint32_t px = 0; px < preview_width; ++px) {
        const auto [x0, x1, fx] = at(px, width, look_width);
        const auto pixel = [&](std::uint32_t x, std::uint32_t y, int c) {
          return float(over[(std::size_t{y} * look_width + x) * 4 + std::size_t(c)]);
        };
        for (int c = 0; c < 3; ++c) {
          const float top = pixel(x0, y0, c) + (pixel(x1, y0, c) - pixel(x0, y0, c)) * fx;
          const float bottom = pixel(x0, y1, c) + (pixel(x1, y1, c) - pixel(x0, y1, c)) * fx;
          out[px * 4 + std::size_t(c)] = std::uint8_t(std::lround(top + (bottom - top) * fy));
        }
        out[px * 4 + 3] = 255;
      }
    });
  } else {
    // A look with fewer rows than the preview (a TIFF's, a row a strip) spreads each of its rows
    // over several preview rows, all of them the same reduction: each is made once and copied.
    std::vector<std::uint32_t> made_as(preview_height - py0);
    for (std::uint32_t py = py0; py < preview_height; ++py)
      made_as[py - py0] = py > py0 && span_of(py, height, look_height) == span_of(py - 1, height, look_height)
                              ? made_as[py - 1 - py0]
                              : py;
    const std::size_t row_bytes = std::size_t{preview_width} * 4;
    tbb::parallel_for(py0, preview_height, [&](std::uint32_t py) {
      if (made_as[py - py0] != py) return;
      const auto [y0, y1] = span_of(py, height, look_height);
      std::uint8_t* out = reduced.data() + std::size_t(py - py0) * row_bytes;
      for (std::uint32_t px = 0; px < preview_width; ++px) {
        const auto [x0, x1] = span_of(px, width, look_width);
        reduce_over_paper(rgba.data(), 0, look_width, x0, x1, y0, y1, out + px * 4);
      }
    });
    for (std::uint32_t py = py0; py < preview_height; ++py)
      if (const std::uint32_t from = made_as[py - py0]; from != py)
        std::copy_n(reduced.begin() + std::ptrdiff_t(std::size_t(from - py0) * row_bytes), row_bytes,
                    reduced.begin() + std::ptrdiff_t(std::size_t(py - py0) * row_bytes));
  }
  std::lock_guard hold(picture.lock);
  if (picture.width != width || picture.height != height || picture.step != step ||
      picture.preview_width != preview_width)
    return;
  // The decode's rows may have come meanwhile (the look is made beside it), some of them below
  // a strip still to come: they stay.
  const std::size_t row_bytes = std::size_t{preview_width} * 4;
  for (std::uint32_t py = std::max(py0, (picture.rows_done + step - 1) / step); py < preview_height; ++py) {
    const bool taken = std::ranges::any_of(picture.rows_ahead, [&](const auto& range) {
      return py >= range.first / step && py < (range.second + step - 1) / step;
    });
    if (!taken)
      std::copy_n(reduced.begin() + std::ptrdiff_t((py - py0) * row_bytes), row_bytes,
                  picture.preview.begin() + std::ptrdiff_t(py * row_bytes));
  }
  picture.whole = true;
  ++picture.revision;
}

namespace {

// The rows [first_row, first_row + rows) reduced into the preview, under the lock it leaves
// held for the caller's bookkeeping; not held (nothing taken) when the rows do not fit the
// picture as it is now. `seen_before`: rows the preview already holds from these very rows
// are not reduced again.
std::unique_lock<std::mutex> reduce_into_preview(OpeningPicture& picture, std::uint32_t first_row, std::uint32_t rows,
                                                 std::span<const std::uint8_t> rgba, bool seen_before) {
  std::uint32_t width = 0, height = 0, step = 1, preview_width = 0;
  bool seen = false;
  {
    std::lock_guard hold(picture.lock);
    width = picture.width, height = picture.height, step = picture.step, preview_width = picture.preview_width;
    // The rows a whole inflate showed are the strips' own once it ended whole.
    seen = seen_before && picture.rows_inflated >= picture.height && first_row + rows <= picture.rows_seen;
  }
  if (width == 0 || rows == 0 || first_row % step != 0 || rgba.size() < std::size_t(rows) * width * 4) return {};
  const std::uint32_t end_row = std::min(height, first_row + rows);
  const std::uint32_t py0 = first_row / step, py1 = (end_row + step - 1) / step;
  std::vector<std::uint8_t> reduced;
  if (!seen) {
    reduced.resize(std::size_t(py1 - py0) * preview_width * 4);
    tbb::parallel_for(py0, py1, [&](std::uint32_t py) {
      const std::uint32_t y0 = py * step, y1 = std::min(end_row, y0 + step);
      thread_local std::vector<std::uint64_t> sums;
      reduce_block_row_over_paper(rgba.data(), first_row, width, step, y0, y1, preview_width, sums,
                                  reduced.data() + std::size_t(py - py0) * preview_width * 4);
    });
  }
  // A picture begun again meanwhile at another size takes none of these rows.
  std::unique_lock hold(picture.lock);
  if (picture.width != width || picture.height != height || picture.step != step ||
      picture.preview_width != preview_width ||
      picture.preview.size() < (std::size_t(py0) * preview_width * 4 + reduced.size()))
    return {};
  std::copy(reduced.begin(), reduced.end(), picture.preview.begin() + std::ptrdiff_t(std::size_t(py0) * preview_width * 4));
  return hold;
}

}  // namespace

void take_opening_picture_seen_rows(OpeningPicture& picture, std::uint32_t first_row, std::uint32_t rows,
                                    std::span<const std::uint8_t> rgba) {
  // Only the next band down: the preview shows the rows seen from the top.
  {
    std::lock_guard hold(picture.lock);
    if (first_row != picture.rows_seen) return;
  }
  auto hold = reduce_into_preview(picture, first_row, rows, rgba, false);
  if (!hold.owns_lock()) return;
  picture.rows_seen = std::min(picture.height, first_row + rows);
  ++picture.revision;
}

void take_opening_picture_rows(OpeningPicture& picture, std::uint32_t first_row, std::uint32_t rows,
                               std::span<const std::uint8_t> rgba) {
  auto hold = reduce_into_preview(picture, first_row, rows, rgba, true);
  if (!hold.owns_lock()) return;
  const std::uint32_t end_row = std::min(picture.height, first_row + rows);
  // Strips may come out of order: the rows done are those with every row above them done.
  picture.rows_ahead.emplace_back(first_row, end_row);
  picture.rows_taken += end_row - first_row;
  for (bool moved = true; moved;) {
    moved = false;
    for (auto it = picture.rows_ahead.begin(); it != picture.rows_ahead.end(); ++it)
      if (it->first <= picture.rows_done) {
        picture.rows_done = std::max(picture.rows_done, it->second);
        picture.rows_ahead.erase(it);
        moved = true;
        break;
      }
  }
  ++picture.revision;
}

PictureRowsWatch opening_picture_watch(std::shared_ptr<OpeningPicture> picture, const std::atomic<bool>* dropped) {
  PictureRowsWatch watch;
  watch.size = [picture](std::uint32_t width, std::uint32_t height) { begin_opening_picture(*picture, width, height); };
  watch.rows = [picture](std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
    take_opening_picture_rows(*picture, first, rows, rgba);
  };
  watch.after_strip = [dropped] { wait_while_held(dropped); };
  // Only a count for the progress: the window's next frame shows it (a picture still opening
  // is drawn every 30 ms).
  watch.inflated = [picture](std::uint32_t rows) {
    std::lock_guard hold(picture->lock);
    picture->rows_inflated = std::max(picture->rows_inflated, rows);
  };
  watch.inflated_rows = [picture](std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
    take_opening_picture_seen_rows(*picture, first, rows, rgba);
  };
  // A file of the same size saved over the one read ahead would otherwise keep the old rows
  // and their count until the new ones came over them.
  watch.start_over = [picture] {
    std::lock_guard hold(picture->lock);
    picture->width = picture->height = 0;
    picture->preview_width = picture->preview_height = 0;
    picture->preview.clear();
    picture->rows_done = picture->rows_taken = picture->rows_inflated = picture->rows_seen = 0;
    picture->rows_ahead.clear();
    picture->whole = picture->look_is_document = false;
    ++picture->revision;
  };
  watch.look_edge = kOpeningPreviewEdge;
  watch.look = [picture](std::uint32_t width, std::uint32_t height, const RgbaImage& look) {
    begin_opening_picture(*picture, width, height);
    take_opening_picture_look(*picture, look.width, look.height, look.pixels);
  };
  return watch;
}

OpeningShown wait_until_opening_presented(const OpeningPicture& picture, const std::atomic<bool>& dropped,
                                          std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (dropped.load(std::memory_order_relaxed)) return OpeningShown::Dropped;
    {
      std::lock_guard hold(picture.lock);
      if (picture.presented == picture.revision) return OpeningShown::Shown;
      if (picture.declined) return OpeningShown::Declined;
    }
    if (std::chrono::steady_clock::now() >= until) return OpeningShown::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

std::vector<CoarsePicture> opening_picture_levels(const OpeningPicture& picture) {
  std::vector<CoarsePicture> levels;
  std::lock_guard hold(picture.lock);
  // Only the picture's own rows, every one of them in: a first look is not the document, unless
  // it is the document's own stored picture.
  const bool whole_look = picture.whole && picture.look_is_document && picture.rows_done == 0;
  if (picture.width == 0 || picture.step < 2 || picture.step > kTileSize ||
      (picture.rows_done < picture.height && !whole_look))
    return levels;
  std::uint32_t level = 0;
  while ((1u << level) < picture.step) ++level;
  // The canvas's level holds the whole blocks only; the preview's last column and row of
  // partial blocks fall outside it.
  CoarsePicture first{level, std::max(picture.width >> level, 1u), std::max(picture.height >> level, 1u), {}};
  if (first.width > picture.preview_width || first.height > picture.preview_height) return levels;
  first.rgba.resize(std::size_t{first.width} * first.height * 4);
  for (std::uint32_t y = 0; y < first.height; ++y)
    std::copy_n(picture.preview.begin() + std::ptrdiff_t(std::size_t{y} * picture.preview_width * 4),
                std::size_t{first.width} * 4, first.rgba.begin() + std::ptrdiff_t(std::size_t{y} * first.width * 4));
  levels.push_back(std::move(first));
  // The levels further out, each from the one before as the canvas's chain makes them: the
  // mean of two by two pixels in linear light (all opaque).
  const auto& decode = srgb_decode_byte_table();
  // Down to the level where a tile is one pixel: the first look is laid tile by tile.
  while ((levels.back().width > 1 || levels.back().height > 1) && (kTileSize >> (levels.back().level + 1)) > 0) {
    const CoarsePicture& from = levels.back();
    CoarsePicture next{from.level + 1, std::max(from.width / 2, 1u), std::max(from.height / 2, 1u), {}};
    next.rgba.resize(std::size_t{next.width} * next.height * 4);
    for (std::uint32_t y = 0; y < next.height; ++y)
      for (std::uint32_t x = 0; x < next.width; ++x) {
        const std::uint32_t x1 = std::min(2 * x + 1, from.width - 1), y1 = std::min(2 * y + 1, from.height - 1);
        std::uint8_t* out = &next.rgba[(std::size_t{y} * next.width + x) * 4];
        for (int c = 0; c < 3; ++c) {
          const auto at = [&](std::uint32_t px, std::uint32_t py) {
            return decode[from.rgba[(std::size_t{py} * from.width + px) * 4 + std::size_t(c)]];
          };
          const float mean = (at(2 * x, 2 * y) + at(x1, 2 * y) + at(2 * x, y1) + at(x1, y1)) * 0.25f;
          out[c] = std::uint8_t(std::lround(std::clamp(srgb_encode_value(mean), 0.0f, 1.0f) * 255.0f));
        }
        out[3] = 255;
      }
    levels.push_back(std::move(next));
  }
  return levels;
}

void offer_opening_picture_levels(App& app, const OpeningPicture& picture) {
  if (!app.gpu || !app.gpu->compositor || !app.live) return;
  const LoadedDocument& doc = app.live->content;
  // The preview mixes the picture over the paper in linear light, as such a document does (an
  // opaque look shows no paper, however the document mixes).
  bool opaque_look = false;
  {
    std::lock_guard hold(picture.lock);
    opaque_look = picture.look_is_document;
  }
  if (doc.width != picture.width || doc.height != picture.height ||
      (doc.layers_state.color_mixing == ColorMixing::StoredValues && !opaque_look))
    return;
  auto levels = opening_picture_levels(picture);
  if (levels.empty()) return;
  offer_coarse_pictures(*app.gpu->compositor, std::make_shared<const OfferedCoarsePictures>(
                                                   OfferedCoarsePictures{layer_list_stamp(doc.layers_state), std::move(levels)}));
}

std::shared_ptr<EarlyPictureOpen> start_early_picture_open(const std::filesystem::path& path) {
  auto picture = std::make_shared<OpeningPicture>();
  // The decode ahead waits at a held strip until it is stopped, as the open's own would.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto read = start_early_picture_read(path, opening_picture_watch(picture, stop.get()), stop);
  if (!read) return nullptr;
  return std::make_shared<EarlyPictureOpen>(EarlyPictureOpen{path, std::move(picture), std::move(read)});
}

namespace {

// The longest a picture stays over the document it became, whatever its canvas does: a
// many-layered canvas beside a loaded machine takes seconds for its first look.
constexpr auto kBridgeLimit = std::chrono::seconds(30);

// The canvas newly shown has its first look: it shows, and the tiles under the view (`range`)
// are drawn or its coarse picture landed.
bool canvas_has_first_look(const Compositor& c, const std::optional<std::array<std::uint32_t, 4>>& range) {
  if (!c.shown_once) return false;
  if (tiles_drawn_once(c, range)) return true;
  return c.coarse_tried && !c.coarse_job;
}

// The whole picture over the document it just became, until that canvas has its first look:
// the canvas area shows neither the backdrop nor a bare page between them. Not over the parked
// document come back, nor once anything else is live, nor once the document is edited or a
// stroke or a lifted object previews over it (the picture would hide them).
bool bridge_to_landed_canvas(App& app, const UiRect& canvas) {
  UiHost& host = *app.ui;
  if (!host.opening_picture_whole || !app.live || !app.gpu || !app.gpu->compositor) return false;
  const Compositor& c = *app.gpu->compositor;
  const std::uint64_t revision = app.live->content.layers_state.revision;
  if (!host.opening_picture_bridged) host.opening_picture_bridged = {std::chrono::steady_clock::now(), revision};
  if (std::chrono::steady_clock::now() - host.opening_picture_bridged->first > kBridgeLimit ||
      host.opening_picture_bridged->second != revision || c.preview_on_screen)
    return false;
  const LoadedDocument& doc = app.live->content;
  if (doc.width != host.opening_picture_width || doc.height != host.opening_picture_height) return false;
  if (app.active_tab >= app.tabs.size() || app.tabs[app.active_tab].id == host.opening_picture_parked) return false;
  const auto& config = app.gpu->surface.configuration;
  const ViewState view = canvas_view_transform(config.width, config.height, doc.width, doc.height, app.live->view,
                                               app.canvas_area);
  const std::array<float, 4> area =
      app.canvas_area ? *app.canvas_area : std::array<float, 4>{0, 0, float(config.width), float(config.height)};
  if (canvas_has_first_look(c, tiles_under_view(view, area))) return false;
  const Point2 a = canvas_to_view(view, {0.0f, 0.0f}), b = canvas_to_view(view, {float(doc.width), float(doc.height)});
  const ImVec2 top_left(std::min(a.x, b.x), std::min(a.y, b.y)), bottom_right(std::max(a.x, b.x), std::max(a.y, b.y));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  list->AddRectFilled(top_left, bottom_right, IM_COL32_WHITE);
  list->AddImage(host.opening_picture.id(), top_left, bottom_right);
  list->PopClipRect();
  request_app_redraw(app);
  return true;
}

}  // namespace

void draw_opening_picture(App& app, const UiRect& canvas) {
  if (!app.ui) return;
  UiHost& host = *app.ui;
  const OpeningPicture* picture = shown_opening_picture(app);
  if (!picture && host.opening_picture) {
    // The picture is gone: another opening's picture made at its address is not the one drawn.
    host.opening_picture_of = nullptr;
    if (bridge_to_landed_canvas(app, canvas)) return;
    host.opening_picture = {};  // the picture landed or went: its copy goes too
    host.opening_picture_whole = false;
    host.opening_picture_bridged.reset();
  }
  if (!picture || !app.gpu) return;
  std::uint32_t width = 0, height = 0, rows_done = 0, rows_inflated = 0, rows_made = 0;
  // Strips made below the rows done (a picture decoded in bands brings them out of order).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ahead;
  {
    std::lock_guard hold(picture->lock);
    width = picture->width, height = picture->height, rows_done = picture->rows_done;
    rows_made = picture->rows_taken;
    if (!picture->whole) ahead = picture->rows_ahead;
    rows_inflated = picture->rows_inflated;
    // The preview is whole: the rows not decoded yet show the first look.
    if (picture->whole) rows_done = height;
    // Rows an inflate showed before their strips.
    rows_done = std::max(rows_done, picture->rows_seen);
    // Drawn by the frame before this one, and so on the screen now.
    if (host.opening_picture_of == picture && host.opening_picture_revision == picture->revision)
      picture->presented = picture->revision;
    // One upload a frame at most, of the reduced copy: a few MiB however large the picture.
    if (host.opening_picture_of != picture || host.opening_picture_revision != picture->revision) {
      if (host.opening_picture && host.opening_picture.width() == picture->preview_width &&
          host.opening_picture.height() == picture->preview_height)
        host.opening_picture.update(picture->preview_width, picture->preview_height, picture->preview);
      else
        host.opening_picture = host.renderer.create_texture(picture->preview_width, picture->preview_height, picture->preview);
      host.opening_picture_of = picture;
      host.opening_picture_revision = picture->revision;
    }
  }
  if (width == 0 || height == 0) return;
  host.opening_picture_whole = rows_done >= height;
  host.opening_picture_width = width, host.opening_picture_height = height;
  host.opening_picture_parked = app.canvas_preparation.parked_for_picture;
  const auto& config = app.gpu->surface.configuration;
  const ViewState view = canvas_view_transform(config.width, config.height, width, height, CanvasViewState{}, app.canvas_area);
  const Point2 a = canvas_to_view(view, {0.0f, 0.0f}), b = canvas_to_view(view, {float(width), float(height)});
  const float done = float(rows_done) / float(height);
  const ImVec2 top_left(std::min(a.x, b.x), std::min(a.y, b.y)), bottom_right(std::max(a.x, b.x), std::max(a.y, b.y));
  const float split = top_left.y + (bottom_right.y - top_left.y) * done;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  if (done < 1.0f) draw_loading_pattern(list, {top_left.x, split}, bottom_right);
  if (rows_done > 0 && host.opening_picture) {
    // The picture over white, as the Paper layer the document opens with shows it.
    list->AddRectFilled(top_left, {bottom_right.x, split}, IM_COL32_WHITE);
    const float preview_rows = float(rows_done) / float(height) * float(host.opening_picture.height());
    list->AddImage(host.opening_picture.id(), top_left, {bottom_right.x, split}, {0.0f, 0.0f},
                   {1.0f, preview_rows / float(host.opening_picture.height())});
  }
  // The share made is told in the gap below the rows done, down to the next strip made.
  float gap_end = bottom_right.y;
  for (const auto& [first, end] : ahead) {
    if (!host.opening_picture || end <= rows_done) continue;
    const float from = std::max(float(first), float(rows_done)) / float(height), to = float(end) / float(height);
    const float y0 = top_left.y + (bottom_right.y - top_left.y) * from, y1 = top_left.y + (bottom_right.y - top_left.y) * to;
    list->AddRectFilled({top_left.x, y0}, {bottom_right.x, y1}, IM_COL32_WHITE);
    list->AddImage(host.opening_picture.id(), {top_left.x, y0}, {bottom_right.x, y1}, {0.0f, from}, {1.0f, to});
    gap_end = std::min(gap_end, y0);
  }
  if (done < 1.0f) {
    const std::string text = std::to_string(int(std::floor(opening_rows_share(rows_made, rows_inflated, height) * 100.0f))) + " %";
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 at((top_left.x + bottom_right.x - size.x) * 0.5f, (split + gap_end - size.y) * 0.5f);
    if (gap_end - split > size.y + 8.0f) list->AddText(at, IM_COL32(0xd8, 0xdc, 0xe2, 0xff), text.c_str());
  }
  list->PopClipRect();
}

}  // namespace quoril
