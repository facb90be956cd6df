// Animated PNG: RGBA8, looping forever, the sRGB profile embedded. Every frame after the
// first is stored as the smallest rectangle holding the pixels that changed (dispose none,
// blend source), and each frame lasts its covered timeline frames over the frame rate.
//
// The system's libpng has no APNG writer, so each frame or rectangle is compressed as an
// ordinary PNG in memory and its IDAT payload re-emitted here as IDAT (first frame) or fdAT.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "io/animation/export_encoders.h"
#include "io/raster/export_encoders.h"

namespace quoril {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::vector<std::uint8_t> chunk(std::string_view type, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + 12);
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

// The chunks of a PNG we encoded ourselves: IHDR and iCCP whole, the IDAT payloads joined.
struct EncodedPng {
  std::vector<std::uint8_t> ihdr_chunk;
  std::vector<std::uint8_t> iccp_chunk;
  std::vector<std::uint8_t> image_data;
};

std::expected<EncodedPng, std::string> split_png(std::span<const std::uint8_t> png) {
  if (png.size() < 8 || std::memcmp(png.data(), kPngSignature, 8) != 0)
    return std::unexpected(std::string("the PNG encoder gave no PNG signature"));
  EncodedPng out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = get_be32(png.data() + at);
    if (length > png.size() - at - 12) return std::unexpected(std::string("the PNG encoder gave a truncated chunk"));
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const auto whole = png.subspan(at, length + 12);
    const auto data = png.subspan(at + 8, length);
    if (type == "IHDR") out.ihdr_chunk.assign(whole.begin(), whole.end());
    else if (type == "iCCP") out.iccp_chunk.assign(whole.begin(), whole.end());
    else if (type == "IDAT") out.image_data.insert(out.image_data.end(), data.begin(), data.end());
    at += length + 12;
  }
  if (out.ihdr_chunk.empty() || out.image_data.empty())
    return std::unexpected(std::string("the PNG encoder gave no image data"));
  return out;
}

struct Rect {
  std::uint32_t x = 0, y = 0, w = 1, h = 1;
};

// The bounding box of the pixels that differ; the single pixel at (0, 0) when none do.
Rect changed_rect(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, std::uint32_t width,
                  std::uint32_t height) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  bool any = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* a = before.data() + y * stride;
    const std::uint8_t* b = after.data() + y * stride;
    if (std::memcmp(a, b, stride) == 0) continue;
    std::uint32_t left = 0;
    while (std::memcmp(a + left * 4, b + left * 4, 4) == 0) ++left;
    std::uint32_t right = width - 1;
    while (std::memcmp(a + right * 4, b + right * 4, 4) == 0) --right;
    x0 = std::min(x0, left);
    x1 = std::max(x1, right);
    if (!any) y0 = y;
    y1 = y;
    any = true;
  }
  if (!any) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

ExportWorkerResult encode_apng(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control) {
  auto staging_path = animation_staging_path(spec.destination.path, "part");
  if (!staging_path) return ExportFailed{staging_path.error()};
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  auto staging = StagingFile::create(*staging_path);
  if (!staging) return ExportFailed{staging.error()};
  const std::size_t frame_bytes = static_cast<std::size_t>(spec.width) * spec.height * 4;
  std::uint32_t written = 0;
  std::uint32_t sequence = 0;
  auto encode = [&]() -> std::expected<EncodeEnd, std::string> {
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> rect_pixels;
    while (auto frame = frames.recv()) {
      if (frame->size() != frame_bytes) return std::unexpected(std::string("a frame was the wrong size for the canvas"));
      if (written >= expected) return std::unexpected(std::string("more frames arrived than the APNG header declared"));
      const Rect r = previous.empty() ? Rect{0, 0, spec.width, spec.height}
                                      : changed_rect(previous, *frame, spec.width, spec.height);
      rect_pixels.resize(static_cast<std::size_t>(r.w) * r.h * 4);
      for (std::uint32_t y = 0; y < r.h; ++y)
        std::memcpy(rect_pixels.data() + static_cast<std::size_t>(y) * r.w * 4,
                    frame->data() + (static_cast<std::size_t>(r.y + y) * spec.width + r.x) * 4,
                    static_cast<std::size_t>(r.w) * 4);
      auto png = encode_png_rgba(rect_pixels, r.w, r.h);
      if (!png) return std::unexpected(fmt::format("APNG encode failed: {}", png.error()));
      auto parts = split_png(*png);
      if (!parts) return std::unexpected(fmt::format("APNG encode failed: {}", parts.error()));
      std::vector<std::uint8_t> out;
      if (written == 0) {
        // Header, profile and animation control come from the first frame's own PNG, which
        // is the whole canvas.
        out.insert(out.end(), std::begin(kPngSignature), std::end(kPngSignature));
        out.insert(out.end(), parts->ihdr_chunk.begin(), parts->ihdr_chunk.end());
        out.insert(out.end(), parts->iccp_chunk.begin(), parts->iccp_chunk.end());
        std::vector<std::uint8_t> actl;
        put_be32(actl, expected);
        put_be32(actl, 0);  // loop forever
        const auto c = chunk("acTL", actl);
        out.insert(out.end(), c.begin(), c.end());
      }
      std::vector<std::uint8_t> fctl;
      put_be32(fctl, sequence++);
      put_be32(fctl, r.w);
      put_be32(fctl, r.h);
      put_be32(fctl, r.x);
      put_be32(fctl, r.y);
      put_be16(fctl, static_cast<std::uint16_t>(frames_covered(written, spec.frame_count, spec.step)));
      put_be16(fctl, static_cast<std::uint16_t>(spec.fps));
      fctl.push_back(0);  // dispose none
      fctl.push_back(0);  // blend source
      const auto fc = chunk("fcTL", fctl);
      out.insert(out.end(), fc.begin(), fc.end());
      if (written == 0) {
        const auto idat = chunk("IDAT", parts->image_data);
        out.insert(out.end(), idat.begin(), idat.end());
      } else {
        std::vector<std::uint8_t> fdat;
        fdat.reserve(parts->image_data.size() + 4);
        put_be32(fdat, sequence++);
        fdat.insert(fdat.end(), parts->image_data.begin(), parts->image_data.end());
        const auto fd = chunk("fdAT", fdat);
        out.insert(out.end(), fd.begin(), fd.end());
      }
      if (auto w = staging->write(out); !w) return std::unexpected(fmt::format("APNG encode failed: {}", w.error()));
      previous = std::move(*frame);
      ++written;
    }
    if (written < expected) return EncodeEnd::StreamEnded;
    const auto end = chunk("IEND", {});
    if (auto w = staging->write(end); !w) return std::unexpected(fmt::format("APNG finish failed: {}", w.error()));
    if (auto f = staging->flush(); !f) return std::unexpected(fmt::format("APNG flush failed: {}", f.error()));
    return EncodeEnd::Complete;
  };
  auto outcome = encode();
  return finish_single_file_export(spec, std::move(*staging), std::move(outcome), control, written);
}

}  // namespace quoril
