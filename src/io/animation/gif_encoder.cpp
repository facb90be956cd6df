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
#include "common/system_libraries/system_library.h"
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

// Floyd-Steinberg: what pixel x of the current row missed goes to its right and to the three
// below it. Rows carry a pixel of margin on each side, three floats a pixel.
inline void diffuse_error(float* current, float* next, std::uint32_t x, const float* wanted, const float* got) {
  float* right = current + (x + 2) * 3;
  float* below_left = next + x * 3;
  float* below = next + (x + 1) * 3;
  float* below_right = next + (x + 2) * 3;
  for (int c = 0; c < 3; ++c) {
    const float error = wanted[c] - got[c];
    right[c] += error * (7.0f / 16.0f);
    below_left[c] += error * (3.0f / 16.0f);
    below[c] += error * (5.0f / 16.0f);
    below_right[c] += error * (1.0f / 16.0f);
  }
}

}  // namespace

NeuQuant learn_gif_palette(std::span<const std::uint8_t> sample) {
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  if (sample.size() < 4) sample = kBlack;
  NeuQuant quant(sample, 255, kGifPaletteLearningFactor);
  quant.refine(sample, 3);
  return quant;
}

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
      const float got[3] = {float(colour[0]), float(colour[1]), float(colour[2])};
      diffuse_error(current, next, x, wanted, got);
    }
    std::swap(current, next);
    std::fill(next, next + row_len, 0.0f);
  }
  return transparent;
}

namespace {

// The frames to encode, in order: the next one, none after the last, or why it could not be had.
using GifFrameSource = std::function<std::expected<std::optional<std::vector<std::uint8_t>>, std::string>()>;

// What a reader shows at a pixel: 0 where it is transparent, else 0xFF000000 | 0xRRGGBB.
using Shown = std::uint32_t;
inline Shown shown_of(const std::uint8_t* p) {
  return p[3] < 128 ? 0u : 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// A rectangle of the picture, [x0, x1) x [y0, y1).
struct GifRect {
  std::uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void add(std::uint32_t x, std::uint32_t y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
  void unite(const GifRect& r) {
    if (r.empty()) return;
    add(r.x0, r.y0);
    add(r.x1 - 1, r.y1 - 1);
  }
};

// A frame mapped onto its palette where one holds its colours exactly (the global one, else
// its own), made side by side with the others; a frame of more colours is diffused later, in
// order, as it depends on what the frame before left on the screen.
struct MappedGifFrame {
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> indices;  // each pixel's entry, when `exact`
  std::optional<ExactPalette> own;    // the palette of the frame's own colours
  bool exact = false;
};

MappedGifFrame map_gif_frame(const std::optional<ExactPalette>& global, bool own_needs_room,
                             std::vector<std::uint8_t> frame) {
  MappedGifFrame out;
  if (global && index_exactly(*global, frame, out.indices)) {
    out.exact = true;
  } else if (GifColourCount own; own.add(frame), own.fits()) {
    // A frame drawn over the one before needs an entry that leaves pixels as they are, unless
    // the animation has no hole anywhere and every pixel can be given its colour.
    if (!own_needs_room || own.colours.size() < 256) {
      out.own = exact_palette(own);
      out.exact = index_exactly(*out.own, frame, out.indices);
    }
  }
  out.rgba = std::move(frame);
  return out;
}

// One frame as it is written: the indices of the whole picture, of which only `rect` goes
// into the file; entries outside what changed are the transparent one, which leaves the
// picture below as it was.
struct PlannedGifFrame {
  std::vector<std::uint8_t> indices;
  GifRect rect;
  int transparent_index = NO_TRANSPARENT_COLOR;
  std::optional<ExactPalette> own;
  bool quantised_local = false;  // the quantiser's palette as a local one (the global is exact)
  int disposal = DISPOSE_DO_NOT;
};

// Lays the frames out one after another over what a reader shows after the frame before:
// only the rectangle where the picture changes is stored, and inside it every pixel that
// stays as it was is transparent, so the frame before shows through (GIF's LZW packs those
// runs to almost nothing). A frame whose holes would show the frame before is preceded by a
// disposal of that frame to the page.
class GifFramePlanner {
 public:
  GifFramePlanner(std::uint32_t width, std::uint32_t height, const NeuQuant& quant, const std::optional<ExactPalette>& global)
      : w_(width), h_(height), quant_(quant), global_(global), shown_(std::size_t{width} * height, 0u),
        source_(std::size_t{width} * height, 0u), answers_(std::size_t{1} << 16, ~std::uint64_t{0}) {}

  PlannedGifFrame plan(MappedGifFrame& m) {
    PlannedGifFrame out;
    if (m.exact) {
      out.own = std::move(m.own);
      out.transparent_index = out.own ? out.own->transparent_index : global_->transparent_index;
      out.indices = std::move(m.indices);
      plan_exact(m.rgba, out);
    } else {
      out.transparent_index = kTransparentIndex;
      out.quantised_local = global_.has_value();
      out.indices.resize(std::size_t{w_} * h_);
      plan_diffused(m.rgba, out);
    }
    if (first_) {
      // The first frame covers the picture: a reader starts it on a blank page.
      out.rect = GifRect{0, 0, w_, h_};
      first_ = false;
    } else if (out.rect.empty()) {
      out.rect.add(0, 0);  // nothing changed: one pixel that leaves it as it was
    }
    return out;
  }

  // Chooses the frame's disposal now that the frame after it is known (the first again after
  // the last): where that one has a hole over a pixel this one leaves shown, this frame's
  // rectangle grows over it and goes back to the page after it is shown.
  void settle(PlannedGifFrame& frame, std::span<const std::uint8_t> next) {
    GifRect holes;
    for (std::uint32_t y = 0; y < h_; ++y) {
      const std::uint8_t* row = next.data() + std::size_t{y} * w_ * 4;
      const Shown* shown = shown_.data() + std::size_t{y} * w_;
      for (std::uint32_t x = 0; x < w_; ++x)
        if (row[x * 4 + 3] < 128 && shown[x] != 0) holes.add(x, y);
    }
    if (holes.empty()) {
      frame.disposal = DISPOSE_DO_NOT;
      return;
    }
    // Every frame that can meet a hole names a transparent entry (readers clear to it), and
    // the pixels it grows over are that entry already.
    frame.disposal = DISPOSE_BACKGROUND;
    frame.rect.unite(holes);
    for (std::uint32_t y = frame.rect.y0; y < frame.rect.y1; ++y)
      std::fill_n(shown_.data() + std::size_t{y} * w_ + frame.rect.x0, frame.rect.x1 - frame.rect.x0, 0u);
  }

 private:
  void plan_exact(std::span<const std::uint8_t> rgba, PlannedGifFrame& out) {
    const int keep = out.transparent_index;
    for (std::uint32_t y = 0; y < h_; ++y)
      for (std::uint32_t x = 0; x < w_; ++x) {
        const std::size_t i = std::size_t{y} * w_ + x;
        const Shown want = shown_of(rgba.data() + i * 4);
        source_[i] = want;
        if (want == shown_[i]) {
          if (keep >= 0) out.indices[i] = static_cast<std::uint8_t>(keep);
          continue;
        }
        out.rect.add(x, y);
        shown_[i] = want;
      }
  }

  int nearest(int r, int g, int b) {
    const std::uint32_t rgb = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    std::uint64_t& slot = answers_[(rgb * 2654435761u) >> 16];
    if (slot >> 32 == rgb) return int(slot & 0xFFFFFFFFu);
    const int found = quant_.nearest(r, g, b);
    slot = std::uint64_t{rgb} << 32 | std::uint32_t(found);
    return found;
  }

  // Floyd-Steinberg onto the quantiser's palette, except that a pixel whose colour is the
  // same as on the frame before keeps what it showed there (its error still passes on, so
  // the pixels around it diffuse as they did).
  void plan_diffused(std::span<const std::uint8_t> rgba, PlannedGifFrame& out) {
    const std::size_t row_len = (std::size_t{w_} + 2) * 3;
    rows_.assign(row_len * 2, 0.0f);
    float* current = rows_.data();
    float* next = rows_.data() + row_len;
    for (std::uint32_t y = 0; y < h_; ++y) {
      for (std::uint32_t x = 0; x < w_; ++x) {
        const std::size_t i = std::size_t{y} * w_ + x;
        const std::uint8_t* p = rgba.data() + i * 4;
        const Shown source = shown_of(p);
        const bool same = source == source_[i];
        source_[i] = source;
        if (source == 0) {
          out.indices[i] = kTransparentIndex;
          if (shown_[i] != 0) {  // cleared by the frame before's disposal, which settle() ensures
            out.rect.add(x, y);
            shown_[i] = 0;
          }
          continue;
        }
        float* here = current + (x + 1) * 3;
        float wanted[3];
        for (int c = 0; c < 3; ++c) wanted[c] = std::clamp(static_cast<float>(p[c]) + here[c], 0.0f, 255.0f);
        float got[3];
        if (same && shown_[i] != 0) {
          out.indices[i] = kTransparentIndex;
          got[0] = float(shown_[i] >> 16 & 0xFF), got[1] = float(shown_[i] >> 8 & 0xFF), got[2] = float(shown_[i] & 0xFF);
        } else {
          const int index = nearest(static_cast<int>(wanted[0]), static_cast<int>(wanted[1]), static_cast<int>(wanted[2]));
          const auto colour = quant_.colour(index);
          const Shown shown = 0xFF000000u | std::uint32_t(colour[0]) << 16 | std::uint32_t(colour[1]) << 8 | colour[2];
          if (shown == shown_[i]) {
            out.indices[i] = kTransparentIndex;
          } else {
            out.indices[i] = static_cast<std::uint8_t>(index);
            out.rect.add(x, y);
            shown_[i] = shown;
          }
          got[0] = colour[0], got[1] = colour[1], got[2] = colour[2];
        }
        diffuse_error(current, next, x, wanted, got);
      }
      std::swap(current, next);
      std::fill(next, next + row_len, 0.0f);
    }
  }

  std::uint32_t w_, h_;
  const NeuQuant& quant_;
  const std::optional<ExactPalette>& global_;
  std::vector<Shown> shown_;   // what a reader shows after the frames planned so far
  std::vector<Shown> source_;  // the last frame's own pixels
  std::vector<std::uint64_t> answers_;  // the quantiser's answers by colour (see dither_gif_frame)
  std::vector<float> rows_;
  bool first_ = true;
};

ExportWorkerResult write_gif(const AnimationExportSpec& spec, const GifFrameSource& next_frame, ExportControl& control) {
  auto staging_path = animation_staging_path(spec.destination.path, "part");
  if (!staging_path) return ExportFailed{staging_path.error()};
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  if (spec.width > 65535 || spec.height > 65535) return ExportFailed{"GIF frame has the wrong size"};
  if (auto missing = load_system_libraries({SystemLibrary::Gif}))
    return ExportFailed{"the GIF library could not be loaded: " + *missing};

  // The global palette: the animation's own colours when they fit, else the quantiser's 255
  // colours, then transparent black. The quantiser is learnt first (the frames are mapped
  // side by side and share it).
  const NeuQuant quant = learn_gif_palette(spec.colour_sample);
  std::optional<ExactPalette> global;
  if (spec.colour_count && spec.colour_count->fits()) global = exact_palette(*spec.colour_count);
  const bool may_have_holes = !spec.colour_count || spec.colour_count->transparent;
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

    const auto put = [&](const PlannedGifFrame& frame, std::uint32_t index) -> std::expected<void, std::string> {
      const auto delay = gif_frame_delay(index, spec.frame_count, spec.fps, spec.step);
      if (!delay) return std::unexpected(delay.error());
      OwnedMap local;
      if (frame.own) local.reset(colour_map_of(*frame.own));
      else if (frame.quantised_local) local.reset(colour_map_of(quant));
      if ((frame.own || frame.quantised_local) && !local)
        return std::unexpected(std::string("could not write a GIF frame: out of memory"));
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = frame.disposal;
      gcb.UserInputFlag = false;
      gcb.DelayTime = *delay;
      gcb.TransparentColor = frame.transparent_index;
      GifByteType extension[4];
      const std::size_t length = EGifGCBToExtension(&gcb, extension);
      const GifRect& r = frame.rect;
      const auto fail = [&] {
        return std::unexpected(fmt::format("could not write a GIF frame: {}", gif_error_text(gif->Error, sink)));
      };
      if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK ||
          EGifPutImageDesc(gif.get(), int(r.x0), int(r.y0), int(r.x1 - r.x0), int(r.y1 - r.y0), false, local.get()) !=
              GIF_OK)
        return fail();
      for (std::uint32_t y = r.y0; y < r.y1; ++y)
        if (EGifPutLine(gif.get(), const_cast<GifByteType*>(frame.indices.data()) + std::size_t{y} * spec.width + r.x0,
                        int(r.x1 - r.x0)) != GIF_OK)
          return fail();
      return {};
    };

    // Frames are mapped onto their palettes side by side, as many at once as there are cores,
    // then laid over the frame before and written in order, each once the next is known.
    GifFramePlanner planner(spec.width, spec.height, quant, global);
    std::optional<PlannedGifFrame> pending;
    std::vector<std::uint8_t> first_frame;  // the frame shown again after the last
    std::deque<std::future<MappedGifFrame>> mapping;
    const std::size_t in_flight = std::max(1u, usable_cores());
    std::uint32_t taken = 0;
    bool ended = false;
    for (;;) {
      while (!ended && mapping.size() < in_flight) {
        auto next = next_frame();
        if (!next) return std::unexpected(next.error());
        if (!*next) {
          ended = true;
          break;
        }
        if (taken >= expected)
          return std::unexpected(fmt::format("animation stream produced more than the expected {} frames", expected));
        if ((*next)->size() != static_cast<std::size_t>(spec.width) * spec.height * 4)
          return std::unexpected(std::string("GIF frame has the wrong size"));
        ++taken;
        mapping.push_back(std::async(std::launch::async, [&global, may_have_holes, frame = std::move(**next)]() mutable {
          return map_gif_frame(global, may_have_holes, std::move(frame));
        }));
      }
      if (mapping.empty()) break;
      MappedGifFrame mapped = mapping.front().get();
      mapping.pop_front();
      if (pending) {
        planner.settle(*pending, mapped.rgba);
        if (auto p = put(*pending, written); !p) return std::unexpected(p.error());
        ++written;
      }
      pending = planner.plan(mapped);
      if (first_frame.empty()) first_frame = std::move(mapped.rgba);
    }
    if (pending && taken == expected) {
      planner.settle(*pending, first_frame);
      if (auto p = put(*pending, written); !p) return std::unexpected(p.error());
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
  const std::uint64_t stride =
      std::max<std::uint64_t>(1, std::uint64_t{spec.width} * spec.height * expected / kGifPaletteSamplePixels);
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
