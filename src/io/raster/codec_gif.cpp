// GIF through giflib, record by record, so that every frame's size is checked before its
// line buffer is made. Frames are composed on the logical screen the way viewers show them.
#include "io/raster/codecs.h"
#include "common/fixed_error_texts.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quoril {

namespace {

// Decodes GIF bytes held in memory into full-canvas RGBA frames. One loop, gif_decode_each_frame,
// does the work: it walks the records, keeps the latest graphics control for the next image, draws
// that image onto a persistent canvas, hands a copy to the caller's sink and then applies the
// disposal. gif_decode_frames collects those copies in a list, and gif_decode_first asks it for a
// single frame. gif_header opens the stream and reads no frames. Failures come back as error
// texts, with giflib's own where it has one.
struct GifMemory {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

// Gives giflib at most the bytes left, so `pos` never passes `size`. At the end it returns 0, a
// short read that giflib reports as an error.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* m = static_cast<GifMemory*>(gif->UserData);
  if (n <= 0) return 0;
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), m->size - m->pos);
  std::memcpy(out, m->data + m->pos, take);
  m->pos += take;
  return static_cast<int>(take);
}

std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  return text ? std::string(text) : std::string("GIF decoding failed");
}

// giflib keeps a pointer to `memory` as its UserData, so the handle must stay at one address while
// open. The destructor closes the decoder on every return path.
struct GifHandle {
  GifMemory memory;
  GifFileType* gif = nullptr;
  ~GifHandle() {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
  }
};

std::expected<void, std::string> open_gif(GifHandle& h, std::span<const std::uint8_t> data) {
  h.memory = {data.data(), data.size(), 0};
  int error = 0;
  h.gif = DGifOpen(&h.memory, gif_read, &error);
  if (!h.gif) return std::unexpected(gif_error_text(error));
  return {};
}

// Applies to the next image only. -1 means no transparent index: it can't match a pixel, whose
// index is 0 to 255.
struct Control {
  int transparent = -1;
  int disposal = 0;
  std::uint32_t delay_cs = 0;
};

}  // namespace

std::expected<CodecHeader, std::string> gif_header(std::span<const std::uint8_t> data) {
  GifHandle h;
  if (auto ok = open_gif(h, data); !ok) return std::unexpected(ok.error());
  CodecHeader out;
  out.width = static_cast<std::uint32_t>(h.gif->SWidth);
  out.height = static_cast<std::uint32_t>(h.gif->SHeight);
  out.source = PixelSource::Rgba8;
  out.output_bytes = std::uint64_t{out.width} * out.height * 4;
  return out;
}

std::expected<GifFrames, std::string> gif_decode_frames(std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits,
                                                        std::uint32_t max_frames) {
  GifFrames out;
  std::optional<std::string> failed;
  auto stopped = gif_decode_each_frame(data, limits, max_frames, [&](GifFrame&& frame) {
    try {
      out.frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
      failed = gif_frames_memory_message();
      return false;
    }
    return true;
  });
  // Checked first: running out of memory stops the decoder through the sink's false, which it
  // reports as an ordinary early stop, not as an error.
  if (failed) return std::unexpected(*failed);
  if (!stopped) return std::unexpected(stopped.error());
  out.stopped_early = *stopped;
  return out;
}

std::expected<bool, std::string> gif_decode_each_frame(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t max_frames, const GifFrameSink& take) {
  GifHandle h;
  if (auto ok = open_gif(h, data); !ok) return std::unexpected(ok.error());
  GifFileType* gif = h.gif;
  const auto sw = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
  const auto sh = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
  if (sw == 0 || sh == 0) return std::unexpected(std::string("the image has no pixels"));
  if (limits.max_edge && (sw > limits.max_edge || sh > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  // Widened before multiplying: a 65535x65535 screen needs 17,179,344,900 bytes, past 32 bits.
  const std::uint64_t frame_bytes = std::uint64_t{sw} * sh * 4;

  std::uint32_t taken = 0;
  bool stopped_early = false;
  std::vector<std::uint8_t> canvas, previous, line;
  try {
    // All zero is transparent, so pixels that no frame covers stay see-through.
    canvas.assign(frame_bytes, 0);
    line.resize(sw);
  } catch (const std::bad_alloc&) {
    return std::unexpected(gif_frames_memory_message());
  }
  Control control;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(gif_error_text(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error_text(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        // A flags byte of 0x09 gives disposal 2 and, with bit 0 set, a transparent index from
        // ext[4]. The delay is low byte first: 0x2C, 0x01 is 300 hundredths, or 3000 ms in the
        // frame.
        control.disposal = (ext[1] >> 2) & 7;
        control.delay_cs = std::uint32_t{ext[2]} | std::uint32_t{ext[3]} << 8;
        control.transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // The remaining sub-blocks must be read through, or the next record type would be taken from
      // inside this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(gif_error_text(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    // Tested when another image turns up, so a file with exactly `max_frames` images isn't
    // reported as stopped early.
    if (taken == max_frames) {
      stopped_early = true;
      break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error_text(gif->Error));
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return std::unexpected(std::string("GIF frame has no pixels"));
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return std::unexpected(std::string("GIF frame has no color table"));
    const auto fw = static_cast<std::uint32_t>(d.Width), fh = static_cast<std::uint32_t>(d.Height);
    if (limits.max_edge && (fw > limits.max_edge || fh > limits.max_edge))
      return std::unexpected(std::string(kMemoryLimitText));
    try {
      if (line.size() < fw) line.resize(fw);
      // Saved before this image is drawn, as disposal 3 brings back what was there before it.
      if (control.disposal == 3) previous = canvas;
    } catch (const std::bad_alloc&) {
      return std::unexpected(gif_frames_memory_message());
    }
    // Draws the decoded `line` at frame row `row`, clipped to the screen: with Left 90 on a
    // 100-wide screen, a 20-wide frame shows only its first 10 columns. Transparent indexes, and
    // those past the colour table, leave the canvas as it was.
    auto draw_row = [&](std::uint32_t row) {
      const std::int64_t y = std::int64_t{d.Top} + row;
      if (y < 0 || y >= sh) return;
      for (std::uint32_t x = 0; x < fw; ++x) {
        const std::int64_t cx = std::int64_t{d.Left} + x;
        if (cx < 0 || cx >= sw) continue;
        const int index = line[x];
        if (index == control.transparent || index >= map->ColorCount) continue;
        std::uint8_t* p = &canvas[(std::size_t(y) * sw + std::size_t(cx)) * 4];
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
        p[3] = 255;
      }
    };
    if (d.Interlace) {
      // Interlaced rows arrive in four passes: for 10 rows, 0 8, then 4, then 2 6, then 1 3 5 7 9.
      static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t row = kStart[pass]; row < fh; row += kStep[pass]) {
          if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR)
            return std::unexpected(gif_error_text(gif->Error));
          draw_row(row);
        }
    } else {
      for (std::uint32_t row = 0; row < fh; ++row) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR)
          return std::unexpected(gif_error_text(gif->Error));
        draw_row(row);
      }
    }
    GifFrame frame;
    frame.image.width = sw;
    frame.image.height = sh;
    frame.delay_ms = control.delay_cs * 10;
    try {
      // A copy, since the canvas carries on into the next frame; taken before disposal changes it.
      frame.image.pixels = canvas;
    } catch (const std::bad_alloc&) {
      return std::unexpected(gif_frames_memory_message());
    }
    ++taken;
    // A false from the sink ends decoding as a success that returns true.
    if (!take(std::move(frame))) {
      stopped_early = true;
      break;
    }
    // Disposal 2 clears the frame's rectangle to transparent, clipped as in drawing. Values other
    // than 2 and 3 leave the canvas alone.
    if (control.disposal == 2) {
      for (std::uint32_t row = 0; row < fh; ++row) {
        const std::int64_t y = std::int64_t{d.Top} + row;
        if (y < 0 || y >= sh) continue;
        const std::int64_t x0 = std::max<std::int64_t>(0, d.Left);
        const std::int64_t x1 = std::min<std::int64_t>(sw, std::int64_t{d.Left} + fw);
        if (x1 > x0)
          std::memset(&canvas[(std::size_t(y) * sw + std::size_t(x0)) * 4], 0, std::size_t(x1 - x0) * 4);
      }
    } else if (control.disposal == 3 && previous.size() == canvas.size()) {
      // Swapping avoids a copy; what lands in `previous` is overwritten before it is next
      // restored.
      canvas.swap(previous);
    }
    // Without this reset, an image lacking its own control would inherit the last one's
    // transparency, delay and disposal.
    control = Control{};
  }
  // Also the result when `max_frames` is 0.
  if (taken == 0) return std::unexpected(std::string("GIF has no frames"));
  return stopped_early;
}

std::expected<RgbaImage, std::string> gif_decode_first(std::span<const std::uint8_t> data,
                                                       const CodecLimits& limits) {
  auto frames = gif_decode_frames(data, limits, 1);
  if (!frames) return std::unexpected(frames.error());
  // Success guarantees at least one frame, so front() is valid here.
  return std::move(frames->frames.front().image);
}

}  // namespace quoril
