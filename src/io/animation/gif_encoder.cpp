// GIF: an animation whose frames hold 256 colours or fewer in all (a transparent pixel taking
// one) is written with exactly those colours in one global palette, every pixel its own
// colour. Otherwise a frame of that few colours gets a palette of its own, exact too, and a
// frame of more is Floyd-Steinberg diffused onto one palette of 255 colours learnt from a
// sample of the whole animation plus a transparent black at 255. Delays are in centiseconds,
// rounded cumulatively so they add up to the exact running time.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <functional>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "common/process_values.h"
#include "io/animation/export_encoders.h"
#include "io/animation/neuquant.h"

namespace quoril {

namespace {

constexpr int kTransparentIndex = 255;

struct GifSink {
  StagingFile* file = nullptr;
  std::string error;
};

int gif_write(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  if (!sink->error.empty()) return 0;
  if (auto w = sink->file->write({bytes, static_cast<std::size_t>(length)}); !w) {
    sink->error = w.error();
    return 0;
  }
  return length;
}

std::string gif_error_text(int code, const GifSink& sink) {
  if (!sink.error.empty()) return sink.error;
  const char* text = GifErrorString(code);
  return text ? text : fmt::format("giflib error {}", code);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    if (gif) EGifCloseFile(gif, &error);
  }
};

// A palette that holds a frame's colours exactly: its colours in order, then the transparent
// entry while there is room for one; padded to the power of two a colour map must have.
struct ExactPalette {
  std::vector<std::uint32_t> colours;
  int transparent_index = NO_TRANSPARENT_COLOR;
};

ExactPalette exact_palette(const GifColourCount& count) {
  ExactPalette palette{count.colours, NO_TRANSPARENT_COLOR};
  if (count.colours.size() < 256) palette.transparent_index = static_cast<int>(count.colours.size());
  return palette;
}

ColorMapObject* colour_map_of(const ExactPalette& palette) {
  const int used = static_cast<int>(palette.colours.size()) + (palette.transparent_index >= 0 ? 1 : 0);
  int size = 2;
  while (size < used) size *= 2;
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (!map) return nullptr;
  for (int i = 0; i < size; ++i) map->Colors[i] = {0, 0, 0};
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    const std::uint32_t c = palette.colours[i];
    map->Colors[i] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
  }
  return map;
}

ColorMapObject* colour_map_of(const NeuQuant& quant) {
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  if (!map) return nullptr;
  for (int i = 0; i < 255; ++i) {
    const auto c = quant.colour(i);
    map->Colors[i] = {c[0], c[1], c[2]};
  }
  map->Colors[255] = {0, 0, 0};
  return map;
}

struct MapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using OwnedMap = std::unique_ptr<ColorMapObject, MapFree>;

// Each pixel as its entry of the palette; false when a colour of the frame is not in it.
bool index_exactly(const ExactPalette& palette, std::span<const std::uint8_t> rgba, std::vector<std::uint8_t>& indices) {
  indices.resize(rgba.size() / 4);
  std::uint32_t last = 0xFFFFFFFFu;
  std::uint8_t last_index = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    if (p[3] < 128) {
      if (palette.transparent_index < 0) return false;
      indices[i] = static_cast<std::uint8_t>(palette.transparent_index);
      continue;
    }
    const std::uint32_t c = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    if (c != last) {
      const auto at = std::lower_bound(palette.colours.begin(), palette.colours.end(), c);
      if (at == palette.colours.end() || *at != c) return false;
      last = c;
      last_index = static_cast<std::uint8_t>(at - palette.colours.begin());
    }
    indices[i] = last_index;
  }
  return true;
}

}  // namespace

// Maps one frame onto the palette; true when a pixel came out transparent. Transparent
// pixels neither take nor pass on error, and error never carries between frames.
bool dither_gif_frame(const NeuQuant& quant, std::span<const std::uint8_t> rgba, std::uint32_t width,
                      std::uint32_t height, std::vector<float>& rows, std::vector<std::uint8_t>& indices) {
  const std::size_t row_len = (static_cast<std::size_t>(width) + 2) * 3;
  rows.assign(row_len * 2, 0.0f);
  float* current = rows.data();
  float* next = rows.data() + row_len;
  indices.resize(static_cast<std::size_t>(width) * height);
  // The quantiser's answers to the colours met so far, by colour (its search dominates the
  // frame otherwise): each slot holds a colour above bit 32 and its entry below; an empty
  // slot holds no colour there can be.
  std::vector<std::uint64_t> answers(std::size_t{1} << 16, ~std::uint64_t{0});
  const auto nearest = [&](int r, int g, int b) {
    const std::uint32_t rgb = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    std::uint64_t& slot = answers[(rgb * 2654435761u) >> 16];
    if (slot >> 32 == rgb) return int(slot & 0xFFFFFFFFu);
    const int found = quant.nearest(r, g, b);
    slot = std::uint64_t{rgb} << 32 | std::uint32_t(found);
    return found;
  };
  bool transparent = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y) * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = src + static_cast<std::size_t>(x) * 4;
      if (p[3] < 128) {
        out[x] = kTransparentIndex;
        transparent = true;
        continue;
      }
      float* here = current + (x + 1) * 3;
      float wanted[3];
      for (int c = 0; c < 3; ++c) wanted[c] = std::clamp(static_cast<float>(p[c]) + here[c], 0.0f, 255.0f);
      const int index = nearest(static_cast<int>(wanted[0]), static_cast<int>(wanted[1]), static_cast<int>(wanted[2]));
      out[x] = static_cast<std::uint8_t>(index);
      const auto colour = quant.colour(index);
      float* right = current + (x + 2) * 3;
      float* below_left = next + x * 3;
      float* below = next + (x + 1) * 3;
      float* below_right = next + (x + 2) * 3;
      for (int c = 0; c < 3; ++c) {
        const float error = wanted[c] - static_cast<float>(colour[static_cast<std::size_t>(c)]);
        right[c] += error * (7.0f / 16.0f);
        below_left[c] += error * (3.0f / 16.0f);
        below[c] += error * (5.0f / 16.0f);
        below_right[c] += error * (1.0f / 16.0f);
      }
    }
    std::swap(current, next);
    std::fill(next, next + row_len, 0.0f);
  }
  return transparent;
}

namespace {

// The frames to encode, in order: the next one, none after the last, or why it could not be had.
using GifFrameSource = std::function<std::expected<std::optional<std::vector<std::uint8_t>>, std::string>()>;

// A frame mapped onto its palette: the global one when it holds the frame's colours, else the
// frame's own colours when they fit one, else the quantiser's with diffusion.
struct IndexedGifFrame {
  std::vector<std::uint8_t> indices;
  int transparent_index = kTransparentIndex;
  std::optional<ExactPalette> own;  // the palette of the frame's own colours
  bool quantised = false;           // diffused onto the quantiser's palette
};

IndexedGifFrame index_gif_frame(const std::optional<ExactPalette>& global, const NeuQuant& quant,
                                std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height) {
  IndexedGifFrame out;
  if (global && index_exactly(*global, frame, out.indices)) {
    out.transparent_index = global->transparent_index;
  } else if (GifColourCount own; own.add(frame), own.fits()) {
    out.own = exact_palette(own);
    index_exactly(*out.own, frame, out.indices);
    out.transparent_index = out.own->transparent_index;
  } else {
    std::vector<float> rows;
    dither_gif_frame(quant, frame, width, height, rows, out.indices);
    out.quantised = true;
  }
  return out;
}

ExportWorkerResult write_gif(const AnimationExportSpec& spec, const GifFrameSource& next_frame, ExportControl& control) {
  auto staging_path = animation_staging_path(spec.destination.path, "part");
  if (!staging_path) return ExportFailed{staging_path.error()};
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  if (spec.width > 65535 || spec.height > 65535) return ExportFailed{"GIF frame has the wrong size"};

  // The global palette: the animation's own colours when they fit, else the quantiser's 255
  // colours, then transparent black. The quantiser is learnt first (the frames are mapped
  // side by side and share it).
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  const std::span<const std::uint8_t> sample =
      spec.colour_sample.size() >= 4 ? std::span<const std::uint8_t>(spec.colour_sample) : std::span(kBlack);
  const NeuQuant quant(sample, 255, 10);
  std::optional<ExactPalette> global;
  if (spec.colour_count && spec.colour_count->fits()) global = exact_palette(*spec.colour_count);
  ColorMapObject* map = global ? colour_map_of(*global) : colour_map_of(quant);
  if (!map) return ExportFailed{"could not start the GIF encoder: out of memory"};

  auto staging = StagingFile::create(*staging_path);
  if (!staging) {
    GifFreeMapObject(map);
    return ExportFailed{staging.error()};
  }
  GifSink sink{&*staging, {}};
  std::uint32_t written = 0;
  auto encode = [&]() -> std::expected<EncodeEnd, std::string> {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&sink, gif_write, &error));
    if (!gif) {
      GifFreeMapObject(map);
      return std::unexpected(fmt::format("could not start the GIF encoder: {}", gif_error_text(error, sink)));
    }
    EGifSetGifVersion(gif.get(), true);
    const int screen = EGifPutScreenDesc(gif.get(), static_cast<int>(spec.width), static_cast<int>(spec.height), 8, 0, map);
    GifFreeMapObject(map);
    if (screen != GIF_OK)
      return std::unexpected(fmt::format("could not start the GIF encoder: {}", gif_error_text(gif->Error, sink)));
    static constexpr GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static constexpr GifByteType kLoopForever[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), sizeof kNetscape, kNetscape) != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), sizeof kLoopForever, kLoopForever) != GIF_OK ||
        EGifPutExtensionTrailer(gif.get()) != GIF_OK)
      return std::unexpected(fmt::format("could not set GIF looping: {}", gif_error_text(gif->Error, sink)));

    // Frames are mapped onto their palettes side by side, as many at once as there are cores,
    // and written in order.
    std::deque<std::future<IndexedGifFrame>> mapping;
    const std::size_t in_flight = std::max(1u, usable_cores());
    bool ended = false;
    for (;;) {
      while (!ended && mapping.size() < in_flight) {
        auto next = next_frame();
        if (!next) return std::unexpected(next.error());
        if (!*next) {
          ended = true;
          break;
        }
        if (written + mapping.size() >= expected)
          return std::unexpected(fmt::format("animation stream produced more than the expected {} frames", expected));
        if ((*next)->size() != static_cast<std::size_t>(spec.width) * spec.height * 4)
          return std::unexpected(std::string("GIF frame has the wrong size"));
        mapping.push_back(std::async(std::launch::async,
                                     [&global, &quant, frame = std::move(**next), w = spec.width, h = spec.height] {
                                       return index_gif_frame(global, quant, frame, w, h);
                                     }));
      }
      if (mapping.empty()) break;
      IndexedGifFrame indexed = mapping.front().get();
      mapping.pop_front();
      const auto delay = gif_frame_delay(written, spec.frame_count, spec.fps, spec.step);
      if (!delay) return std::unexpected(delay.error());
      const int transparent_index = indexed.transparent_index;
      std::vector<std::uint8_t>& indices = indexed.indices;
      OwnedMap local;
      if (indexed.own) local.reset(colour_map_of(*indexed.own));
      else if (indexed.quantised && global) local.reset(colour_map_of(quant));
      if ((indexed.own || (indexed.quantised && global)) && !local)
        return std::unexpected(std::string("could not write a GIF frame: out of memory"));
      GraphicsControlBlock gcb{};
      // Each frame covers the whole picture and is cleared before the next: a frame's
      // transparent pixels show through to the page, not to the frame before it. Disposal
      // acts after the frame it belongs to, before the next frame's holes are known, and
      // readers clear to the disposed frame's transparent entry (else to its background
      // colour, opaque): every frame names one where its palette has room.
      gcb.DisposalMode = DISPOSE_BACKGROUND;
      gcb.UserInputFlag = false;
      gcb.DelayTime = *delay;
      gcb.TransparentColor = transparent_index;
      GifByteType extension[4];
      const std::size_t length = EGifGCBToExtension(&gcb, extension);
      if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
          EGifPutImageDesc(gif.get(), 0, 0, static_cast<int>(spec.width), static_cast<int>(spec.height), false,
                           local.get()) != GIF_OK)
        return std::unexpected(fmt::format("could not write a GIF frame: {}", gif_error_text(gif->Error, sink)));
      for (std::uint32_t y = 0; y < spec.height; ++y)
        if (EGifPutLine(gif.get(), indices.data() + static_cast<std::size_t>(y) * spec.width,
                        static_cast<int>(spec.width)) != GIF_OK)
          return std::unexpected(fmt::format("could not write a GIF frame: {}", gif_error_text(gif->Error, sink)));
      ++written;
    }
    if (written < expected) return EncodeEnd::StreamEnded;
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) != GIF_OK)
      return std::unexpected(fmt::format("could not finalize the GIF file: {}", gif_error_text(error, sink)));
    if (auto flushed = sink.file->flush(); !flushed)
      return std::unexpected(fmt::format("could not flush the GIF file: {}", flushed.error()));
    return EncodeEnd::Complete;
  };
  auto outcome = encode();
  return finish_single_file_export(spec, std::move(*staging), std::move(outcome), control, written);
}

bool export_cancelled(ExportControl& control) {
  ExportControlLock lock(control);
  return control.cancelled;
}

}  // namespace

ExportWorkerResult encode_gif(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control) {
  if (!spec.colour_sample.empty() || spec.colour_count)
    return write_gif(spec, [&]() -> std::expected<std::optional<std::vector<std::uint8_t>>, std::string> { return frames.recv(); },
                     control);
  // The palette needs every frame's colours before the first frame is written: each frame is
  // counted and sampled as it comes and kept in a staging file beside the output (memory
  // holds a frame, not the animation), then read back for the encoding.
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  const std::size_t frame_bytes = std::size_t{spec.width} * spec.height * 4;
  auto spool_path = animation_staging_path(spec.destination.path, "part");
  if (!spool_path) return ExportFailed{spool_path.error()};
  auto spool = StagingFile::create(*spool_path);
  if (!spool) return ExportFailed{spool.error()};
  AnimationExportSpec learnt = spec;
  learnt.colour_count.emplace();
  const std::uint64_t stride = std::max<std::uint64_t>(1, std::uint64_t{spec.width} * spec.height * expected / 65536);
  std::uint32_t kept = 0;
  while (auto frame = frames.recv()) {
    if (kept >= expected) return ExportFailed{fmt::format("animation stream produced more than the expected {} frames", expected)};
    if (frame->size() != frame_bytes) return ExportFailed{"GIF frame has the wrong size"};
    collect_palette_sample(*frame, stride, learnt.colour_sample);
    learnt.colour_count->add(*frame);
    if (auto w = spool->write(*frame); !w) return ExportFailed{fmt::format("could not keep the frames: {}", w.error())};
    ++kept;
  }
  if (kept < expected) return ExportStreamEnded{};
  std::uint32_t read = 0;
  return write_gif(
      learnt,
      [&]() -> std::expected<std::optional<std::vector<std::uint8_t>>, std::string> {
        // A cancel stops the encoding here; the short stream then leaves nothing behind.
        if (read == kept || export_cancelled(control)) return std::nullopt;
        std::vector<std::uint8_t> frame(frame_bytes);
        if (auto r = spool->read_at(std::int64_t(read) * std::int64_t(frame_bytes), frame); !r)
          return std::unexpected(fmt::format("could not read the kept frames back: {}", r.error()));
        ++read;
        return frame;
      },
      control);
}

}  // namespace quoril
