/*
 * Crops, scales, flattens and stamps straight RGBA8 images, and works out the size an export will
 * have. prepare_export_image runs the chain of crop, scale and stamp, handing one image from step
 * to step and checking its buffer against its size on entry, after the crop and after scaling.
 * Shrinking goes through RgbaBoxReducer, which takes source rows in order and keeps float sums
 * just for the output rows still open. The size functions touch no pixels: export_framing_rect
 * gives the crop, scaled_export_size the final size, and flattened_export_summary puts both into
 * words.
 */
#include "io/raster/export_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "common/pixel_resize.h"

#include <fmt/format.h>

namespace quoril {

// Clamps the rectangle to the image instead of failing, so the result can be smaller than asked:
// at width 10, a rect with left 8 and width 5 yields 2 columns. Only bytes come back, so a caller
// that needs the exact size must check the rectangle first, as prepare_export_image does.
std::vector<std::uint8_t> crop_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    const CropRect& rect) {
  // A zero width must not reach the division. The row count used in its place has no effect,
  // because w then becomes 0 and the output is empty.
  const std::uint64_t rows = width == 0 ? pixels.size() : pixels.size() / (std::uint64_t{width} * 4);
  // Left and top are clamped before they are subtracted below, so the unsigned differences cannot
  // wrap.
  const std::uint64_t left = std::min<std::uint64_t>(rect.left, width);
  const std::uint64_t top = std::min<std::uint64_t>(rect.top, rows);
  const std::uint64_t w = std::min<std::uint64_t>(width - left, rect.width);
  const std::uint64_t h = std::min<std::uint64_t>(rows - top, rect.height);
  std::vector<std::uint8_t> out(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y)
    std::memcpy(out.data() + y * w * 4, pixels.data() + ((top + y) * width + left) * 4, w * 4);
  return out;
}

namespace {

// The source rows (or columns) [lo, hi) that output row `i` of `dst` averages over `src`.
std::pair<std::uint64_t, std::uint64_t> box_span(std::uint64_t src, std::uint64_t dst, std::uint64_t i) {
  // The start rounds down and the end rounds up, so neighbouring spans share a source row when the
  // sizes do not divide: 5 rows to 2 gives [0, 3) and [2, 5). When enlarging, spans repeat: 2 rows
  // to 4 gives [0, 1) twice, then [1, 2) twice. Neither end decreases as i grows, and add_rows
  // relies on that order.
  const std::uint64_t lo = src * i / dst;
  const std::uint64_t hi = std::min(src, std::max((src * (i + 1) + dst - 1) / dst, lo + 1));
  return {lo, hi};
}

// The clamp comes before the cast because converting a float outside the byte's range is
// undefined.
std::uint8_t box_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

RgbaBoxReducer::RgbaBoxReducer(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h)
    : src_w_(src_w), src_h_(src_h), dst_w_(dst_w), dst_h_(dst_h), out_(std::size_t{dst_w} * dst_h * 4, 0) {
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) {
    next_row_ = dst_h_;  // nothing to make: the output stays clear
    return;
  }
  columns_.reserve(dst_w);
  // Column spans are the same for every source row, so they are computed once here; row spans are
  // worked out as rows arrive.
  for (std::uint32_t j = 0; j < dst_w; ++j) columns_.push_back(box_span(src_w, dst_w, j));
}

void RgbaBoxReducer::add_rows(std::uint32_t first_row, std::span<const std::uint8_t> rows) {
  const std::size_t stride = std::size_t{src_w_} * 4;
  // A partial row at the end of the span is ignored, and so are rows that arrive after the last
  // output row is finished.
  for (std::size_t r = 0; stride > 0 && (r + 1) * stride <= rows.size() && next_row_ < dst_h_; ++r) {
    const std::uint64_t y = std::uint64_t{first_row} + r;
    const std::uint8_t* row = rows.data() + r * stride;
    // Every output row whose span holds this source row, in order; each sums its pixels in
    // the order a whole-image pass would, so the result does not depend on the banding.
    for (std::uint64_t i = next_row_; i < dst_h_ && box_span(src_h_, dst_h_, i).first <= y; ++i) {
      // The front of sums_ belongs to next_row_, and output rows open one after another, so a
      // missing entry is the next one to append. The span's end needs no test here, because
      // finished rows are popped below before the next source row is read.
      const std::size_t open = static_cast<std::size_t>(i - next_row_);
      if (open == sums_.size()) sums_.emplace_back(std::size_t{dst_w_} * 5, 0.0f);
      float* acc = sums_[open].data();
      for (std::uint32_t j = 0; j < dst_w_; ++j) {
        float* a = acc + std::size_t{j} * 5;
        for (std::uint64_t x = columns_[j].first; x < columns_[j].second; ++x) {
          const std::uint8_t* p = row + x * 4;
          const float alpha = p[3];
          a[0] += 1;
          a[1] += alpha;
          // Colour is weighted by alpha so that clear pixels do not tint the mean: an opaque pixel
          // with red 255 beside a fully clear one gives red 255 and alpha 127.5, stored as 128.
          for (int k = 0; k < 3; ++k) a[2 + k] += p[k] * alpha;
        }
      }
    }
    // Span ends are exclusive, so an output row is complete once y + 1 reaches its end. It is a
    // loop because one source row can complete several output rows when enlarging.
    while (next_row_ < dst_h_ && box_span(src_h_, dst_h_, next_row_).second <= y + 1) {
      const float* acc = sums_.front().data();
      std::uint8_t* d = &out_[std::size_t{next_row_} * dst_w_ * 4];
      for (std::uint32_t j = 0; j < dst_w_; ++j, d += 4) {
        const float* a = acc + std::size_t{j} * 5;
        // A box with no alpha at all has nothing to divide by and is written as zeros.
        for (int k = 0; k < 3; ++k) d[k] = a[1] > 0 ? box_byte(a[2 + k] / a[1]) : 0;
        d[3] = box_byte(a[1] / std::max(a[0], 1.0f));
      }
      sums_.pop_front();
      ++next_row_;
    }
  }
}

// Moves the buffer out, so this must be the last call on the reducer. Output rows that were never
// finished are still zero.
std::vector<std::uint8_t> RgbaBoxReducer::take() { return std::move(out_); }

std::vector<std::uint8_t> resize_rgba_box(std::span<const std::uint8_t> pixels, std::uint32_t a,
                                          std::uint32_t b, std::uint32_t w, std::uint32_t h) {
  RgbaBoxReducer reducer(a, b, w, h);
  // Surplus bytes are cut off. A short buffer is not refused: output rows whose box was not fully
  // supplied stay clear.
  reducer.add_rows(0, pixels.first(std::min(pixels.size(), std::size_t{a} * b * 4)));
  return reducer.take();
}

std::vector<std::uint8_t> flatten_rgba_on_white(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> out(pixels.size() / 4 * 3);
  // Integer blend that rounds down: a value of 100 at alpha 128 becomes (100 * 128 + 127 * 255) /
  // 255 = 177. Fewer than 4 bytes left at the end are ignored, matching the size of out.
  for (std::size_t i = 0, o = 0; i + 3 < pixels.size(); i += 4, o += 3) {
    const unsigned a = pixels[i + 3];
    for (int k = 0; k < 3; ++k)
      out[o + k] = static_cast<std::uint8_t>((pixels[i + k] * a + (255 - a) * 255) / 255);
  }
  return out;
}

void stamp_watermark(const WatermarkStamp& s, std::span<std::uint8_t> frame, std::uint32_t W,
                     std::uint32_t H) {
  // The free space beside the stamp, 0 when the stamp is as large as the frame or larger; it then
  // starts at 0 and is clipped on the right or bottom.
  const std::uint32_t fx = W > s.width ? W - s.width : 0, fy = H > s.height ? H - s.height : 0;
  const std::uint32_t M = s.margin;
  auto sub = [](std::uint32_t v, std::uint32_t m) { return v > m ? v - m : 0; };
  std::uint32_t x = 0, y = 0;
  // A margin larger than the free space is cut so the stamp stays in the frame. With 70 px free, a
  // margin of 10 puts x at 10 on the left and 60 on the right. Corner values not listed land
  // bottom-right.
  switch (s.corner) {
    case 0: x = std::min(fx, M); y = std::min(fy, M); break;
    case 1: x = sub(fx, M); y = std::min(fy, M); break;
    case 2: x = std::min(fx, M); y = sub(fy, M); break;
    case 4: x = fx / 2; y = fy / 2; break;
    default: x = sub(fx, M); y = sub(fy, M); break;
  }
  if (x >= W || y >= H) return;
  const std::uint32_t rows = std::min(H - y, s.height), cols = std::min(W - x, s.width);
  const float opacity = std::clamp(s.opacity, 0.0f, 1.0f);
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::uint8_t* sp = &s.pixels[(std::size_t{r} * s.width + c) * 4];
      std::uint8_t* dp = &frame[(std::size_t{y + r} * W + x + c) * 4];
      const auto sa = static_cast<std::uint32_t>(std::round(sp[3] * opacity));
      // Besides saving work, this keeps out_a above zero for the division below, even where the
      // frame pixel is clear too.
      if (sa == 0) continue;
      const std::uint32_t inv = (255 - sa) * dp[3];
      const std::uint32_t out_a = sa + inv / 255;
      for (int k = 0; k < 3; ++k)
        dp[k] = static_cast<std::uint8_t>((sp[k] * sa + dp[k] * inv / 255) / out_a);
      dp[3] = static_cast<std::uint8_t>(out_a);
    }
}

std::optional<CropRect> export_framing_rect(std::uint32_t width, std::uint32_t height, ExportFraming framing) {
  if (framing == ExportFraming::Native || width < 2 || height < 2) return std::nullopt;
  const float ratio = framing == ExportFraming::Vertical ? 9.0f / 16.0f : framing == ExportFraming::Square ? 1.0f
                                                                                                           : 16.0f / 9.0f;
  std::uint32_t w = width, h = height;
  // Too wide for the shape: keep the height and cut the width; otherwise the reverse. A 1600 x
  // 1200 canvas framed Vertical gets a width of 1200 * 9 / 16 = 675, made even as 674, and a left
  // of 463, made even as 462.
  if (float(width) / float(height) > ratio)
    w = saturating_round<std::uint32_t>(float(height) * ratio);
  else
    h = saturating_round<std::uint32_t>(float(width) / ratio);
  const auto even = [](std::uint32_t v, std::uint32_t limit) {
    // The lower bound of 2 matters on thin canvases, where rounding could give 0. The limit is at
    // least 2 because smaller canvases returned above.
    return std::min(std::max<std::uint32_t>(v & ~1u, 2), limit & ~1u);
  };
  w = even(w, width);
  h = even(h, height);
  return CropRect{w, h, ((width - w) / 2) & ~1u, ((height - h) / 2) & ~1u};
}

ExportSize scaled_export_size(std::uint32_t width, std::uint32_t height, const std::optional<CropRect>& crop,
                              const ExportResize& resize) {
  const ExportSize base = crop ? ExportSize{crop->width, crop->height} : ExportSize{width, height};
  if (resize.mode != 1 || resize.target_width == 0 || resize.target_width == base.width || base.height == 0)
    return base;
  const auto height_at = [&](std::uint32_t w) {
    const double h = double(std::uint64_t{w} * base.height) / double(base.width);
    return std::max<std::uint32_t>(1, saturating_round<std::uint32_t>(h));
  };
  // Shrinking is not held to kExportWidthMax; only growth is.
  if (resize.target_width < base.width) return {resize.target_width, height_at(resize.target_width)};
  // Grown, neither side passes the export's largest edge: a tall picture is grown only as far
  // as its height may go, so the width asked for is the most it gets.
  std::uint32_t w = std::min(resize.target_width, kExportWidthMax);
  // A 1000 x 4000 base asked for width 8000 would be 32000 high, so the width drops to 1000 *
  // 16384 / 4000 = 4096 and the height becomes 16384.
  if (height_at(w) > kExportWidthMax)
    w = static_cast<std::uint32_t>(std::uint64_t{base.width} * kExportWidthMax / base.height);
  // Reached when the base already touches the limit: growth never turns into shrinking, and the
  // size stays as it was.
  if (w <= base.width) return base;
  return {w, std::min(height_at(w), kExportWidthMax)};
}

std::string flattened_export_summary(bool pdf, std::uint32_t width, std::uint32_t height, ExportFraming framing,
                                     const ExportResize& resize) {
  const auto crop = export_framing_rect(width, height, framing);
  const ExportSize cropped = crop ? ExportSize{crop->width, crop->height} : ExportSize{width, height};
  const ExportSize out = scaled_export_size(width, height, crop, resize);
  std::string line = pdf ? "Writes a single-page PDF at " : "Writes a ";
  line += std::to_string(out.width) + " \u00d7 " + std::to_string(out.height) + " px";
  if (!pdf) line += " image";
  // Compares sizes instead of testing for a crop, so a Square framing of an already square canvas
  // is not described as cropped.
  if (cropped != ExportSize{width, height})
    line += out != cropped ? ", cropped and scaled from the canvas." : ", cropped from the canvas.";
  else if (out == ExportSize{width, height})
    line += ".";
  else
    line += ", scaled from " + std::to_string(width) + " \u00d7 " + std::to_string(height) + " px.";
  return line;
}

namespace {

// Returns the error sentence when the buffer does not match the size, and nothing when it does.
std::optional<std::string> malformed(const ExportImage& image) {
  const std::uint64_t want = std::uint64_t{image.width} * image.height * 4;
  if (image.pixels.size() == want) return std::nullopt;
  return fmt::format("the pixel buffer holds {} bytes where a {} \u00d7 {} image needs {}", image.pixels.size(),
                     image.width, image.height, want);
}

}  // namespace

std::expected<ExportImage, std::string> prepare_export_image(ExportImage image, const std::optional<CropRect>& crop,
                                                             const ExportResize& resize,
                                                             const std::optional<WatermarkStamp>& watermark) {
  if (auto bad = malformed(image)) return std::unexpected(std::move(*bad));
  if (crop) {
    // Added in 64 bits, so a large left plus width cannot wrap round and pass the bounds test.
    const std::uint64_t right = std::uint64_t{crop->left} + crop->width;
    const std::uint64_t bottom = std::uint64_t{crop->top} + crop->height;
    if (crop->width == 0 || crop->height == 0 || right > image.width || bottom > image.height)
      return std::unexpected(fmt::format("the export region {} \u00d7 {} at ({}, {}) does not lie inside the {} \u00d7 {} image",
                                         crop->width, crop->height, crop->left, crop->top, image.width, image.height));
    image.pixels = crop_rgba(image.pixels, image.width, *crop);
    image.width = crop->width;
    image.height = crop->height;
    if (auto bad = malformed(image)) return std::unexpected(std::move(*bad));
  }
  // The crop is passed as nullopt because it is already applied: image.width and image.height are
  // the cropped size by now.
  if (const ExportSize grown = scaled_export_size(image.width, image.height, std::nullopt, resize);
      grown.width > image.width) {
    // Grown with the filter Image Size grows a layer with, so an export scaled up looks like
    // the canvas scaled up. The source goes before the copy into the image's own buffer.
    Rgba8Buffer bigger = resample_rgba(image.pixels, image.width, image.height, grown.width, grown.height);
    image.pixels = {};
    image.pixels.assign(bigger.begin(), bigger.end());
    image.width = grown.width;
    image.height = grown.height;
    if (auto bad = malformed(image)) return std::unexpected(std::move(*bad));
  } else if (resize.mode == 1 && resize.target_width > 0 && resize.target_width < image.width &&
             image.height > 0) {
    const double h = std::round(double(image.height) * resize.target_width / image.width);
    // A very flat image keeps one row: 1000 x 1 shrunk to width 10 rounds to height 0 and is
    // raised to 1.
    const auto new_h = static_cast<std::uint32_t>(std::max(1.0, std::clamp(h, 0.0, 4294967295.0)));
    image.pixels = resize_rgba_box(image.pixels, image.width, image.height, resize.target_width, new_h);
    image.width = resize.target_width;
    image.height = new_h;
    if (auto bad = malformed(image)) return std::unexpected(std::move(*bad));
  }
  if (watermark) {
    // stamp_watermark indexes the stamp by its width and height without bounds checks, so a
    // mismatch has to be refused here.
    if (watermark->pixels.size() != std::uint64_t{watermark->width} * watermark->height * 4)
      return std::unexpected(fmt::format("the watermark holds {} bytes where a {} \u00d7 {} stamp needs {}",
                                         watermark->pixels.size(), watermark->width, watermark->height,
                                         std::uint64_t{watermark->width} * watermark->height * 4));
    // Stamped after scaling, so the stamp's size and margin count in pixels of the final image.
    stamp_watermark(*watermark, image.pixels, image.width, image.height);
  }
  return image;
}

}  // namespace quoril
