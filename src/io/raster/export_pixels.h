// Pixel operations every raster export shares, on straight RGBA8 (rows top to bottom, no
// padding): crop, box downscale or bilinear growth, flatten on white, and the watermark stamp.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quoril {

struct CropRect {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
};

struct ExportResize {
  std::uint32_t mode = 0;  // 1: scale to target_width (down or up); anything else: keep
  std::uint32_t target_width = 0;
};

struct WatermarkStamp {
  std::vector<std::uint8_t> pixels;  // RGBA8
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float opacity = 1.0f;
  std::uint32_t margin = 0;
  std::uint8_t corner = 3;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 centre
};

struct ExportImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::vector<std::uint8_t> crop_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    const CropRect& rect);
// The box downscale of resize_rgba_box made from the source's rows as they come, top to
// bottom in any number of calls, so a whole source image need never be held: only the sums
// of the output rows under way. Each output pixel is the alpha-weighted mean of its box.
class RgbaBoxReducer {
 public:
  RgbaBoxReducer(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h);
  // Whole source rows from `first_row` on, each src_w x 4 bytes; the rows must follow on
  // from the last call's.
  void add_rows(std::uint32_t first_row, std::span<const std::uint8_t> rows);
  // The dst_w x dst_h x 4 result, once every source row has been added.
  std::vector<std::uint8_t> take();

 private:
  std::uint32_t src_w_, src_h_, dst_w_, dst_h_;
  std::uint32_t next_row_ = 0;  // the first output row not yet finished
  std::vector<std::pair<std::uint64_t, std::uint64_t>> columns_;
  std::deque<std::vector<float>> sums_;  // per open row and column: count, alpha, 3 colours
  std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> resize_rgba_box(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                          std::uint32_t src_h, std::uint32_t dst_w,
                                          std::uint32_t dst_h);
std::vector<std::uint8_t> flatten_rgba_on_white(std::span<const std::uint8_t> pixels);
void stamp_watermark(const WatermarkStamp& stamp, std::span<std::uint8_t> frame,
                     std::uint32_t frame_w, std::uint32_t frame_h);

// The export options of the flattened formats: a centred crop to a shape, and a width the
// export is scaled to (down, or up until either side reaches kExportWidthMax).
enum class ExportFraming : std::uint8_t { Native, Vertical, Square, Wide };  // 9:16, 1:1, 16:9
inline constexpr std::uint32_t kExportWidthMin = 16;
inline constexpr std::uint32_t kExportWidthMax = 16384;

// The centred rectangle of the framing: both sides even (at least 2), x and y even; none for
// Native or a canvas 1 pixel wide or high.
std::optional<CropRect> export_framing_rect(std::uint32_t width, std::uint32_t height, ExportFraming framing);
// The size written after the framing and the width. A grown size keeps both sides within
// kExportWidthMax: a tall picture grows only until its height reaches it.
struct ExportSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ExportSize&) const = default;
};
ExportSize scaled_export_size(std::uint32_t width, std::uint32_t height, const std::optional<CropRect>& crop,
                              const ExportResize& resize);
// The line under the options that says what will be written ("Writes a 1080 × 1080 px image,
// cropped and scaled from the canvas.").
std::string flattened_export_summary(bool pdf, std::uint32_t width, std::uint32_t height, ExportFraming framing,
                                     const ExportResize& resize);

// Crop, then scale to the width (box average down, Image Size's bilinear up), then stamp. The resize and the stamp index the
// pixels by the image's size, so a buffer that is not width x height x 4 bytes, or a crop
// that is empty or reaches past the image (`crop_rgba` would copy less than asked), is
// refused before any step with a sentence saying what was wrong; each writer puts it under
// its own malformed-buffer text.
std::expected<ExportImage, std::string> prepare_export_image(ExportImage image, const std::optional<CropRect>& crop,
                                                             const ExportResize& resize,
                                                             const std::optional<WatermarkStamp>& watermark);

}  // namespace quoril
