// WebP through libwebp (still images, and the first frame of an animation found by walking
// its chunks), and BMP and TGA through stb_image.
#include "io/raster/codecs.h"

#include "common/zero_pages.h"

#include <stb/stb_image.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace quoril {

namespace {

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP decoder was given an invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream is malformed";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP feature is unsupported";
    case VP8_STATUS_SUSPENDED: return "WebP decoding was suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoding was aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP data is truncated";
    default: return "WebP decoding failed";
  }
}

std::uint32_t riff_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint32_t riff_le24(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16; }
bool riff_tag_is(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// One RIFF chunk inside [pos, end): its tag, payload and where the next one starts. A chunk
// whose payload or padding runs past the end means the file was cut short.
struct WebPChunk {
  const std::uint8_t* tag;
  std::span<const std::uint8_t> payload;
  std::size_t next;
};

std::expected<WebPChunk, std::string> webp_chunk(std::span<const std::uint8_t> data, std::size_t pos,
                                                 std::size_t end) {
  if (end - pos < 8) return std::unexpected(std::string("WebP data is truncated"));
  const std::uint64_t size = riff_le32(data.data() + pos + 4);
  const std::uint64_t padded = size + (size & 1);
  if (padded > end - pos - 8) return std::unexpected(std::string("WebP data is truncated"));
  return WebPChunk{data.data() + pos, data.subspan(pos + 8, size), pos + 8 + static_cast<std::size_t>(padded)};
}

// A frame's bitstream (its alpha chunk, when it has one, through its VP8/VP8L chunk) and
// where it sits on the canvas; nullopt for a frame that carries no picture, which players skip.
std::expected<std::optional<WebPFirstFrame>, std::string> webp_frame(std::span<const std::uint8_t> data,
                                                                     const WebPChunk& anmf,
                                                                     std::uint32_t canvas_w,
                                                                     std::uint32_t canvas_h) {
  const auto bad = [] { return std::unexpected(std::string("WebP animation frame is malformed")); };
  if (anmf.payload.size() < 16) return bad();
  const std::uint8_t* head = anmf.payload.data();
  const std::uint64_t x = std::uint64_t{riff_le24(head)} * 2, y = std::uint64_t{riff_le24(head + 3)} * 2;
  const std::uint64_t declared_w = std::uint64_t{riff_le24(head + 6)} + 1, declared_h = std::uint64_t{riff_le24(head + 9)} + 1;
  if (declared_w * declared_h >= (std::uint64_t{1} << 32)) return bad();
  const std::size_t first = static_cast<std::size_t>(anmf.payload.data() - data.data()) + 16;
  const std::size_t end = first + (anmf.payload.size() - 16);
  std::size_t pos = first;
  bool alpha = false;
  while (pos < end) {
    auto chunk = webp_chunk(data, pos, end);
    if (!chunk) return bad();
    if (riff_tag_is(chunk->tag, "ALPH") && !alpha && pos == first) {
      alpha = true;
      pos = chunk->next;
      continue;
    }
    const bool lossless = riff_tag_is(chunk->tag, "VP8L");
    if (!lossless && !riff_tag_is(chunk->tag, "VP8 ")) break;
    if (lossless && alpha) return bad();  // a lossless bitstream carries its own alpha
    const auto bytes = data.subspan(first, chunk->next - first);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(chunk->tag, chunk->next - pos, &features) != VP8_STATUS_OK) return bad();
    if (features.width <= 0 || features.height <= 0 || x + static_cast<std::uint64_t>(features.width) > canvas_w ||
        y + static_cast<std::uint64_t>(features.height) > canvas_h)
      return std::unexpected(std::string("WebP animation frame lies outside the canvas"));
    return WebPFirstFrame{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), bytes};
  }
  if (alpha) return bad();  // transparency with no picture under it
  return std::optional<WebPFirstFrame>{};
}

}  // namespace

// Walks every chunk header of an animated file but keeps nothing per frame: a file of a
// million tiny frames costs no memory, and a damaged or cut frame anywhere still fails the
// open as it did, before the canvas is allocated. Only the first frame is decoded.
std::expected<WebPFirstFrame, std::string> webp_first_frame(std::span<const std::uint8_t> data,
                                                            std::uint32_t canvas_w, std::uint32_t canvas_h) {
  const auto bad = [] { return std::unexpected(std::string("WebP animation is malformed")); };
  if (data.size() < 12 + 8 + 10 || !riff_tag_is(data.data(), "RIFF") || !riff_tag_is(data.data() + 8, "WEBP")) return bad();
  const std::uint64_t riff_end = std::uint64_t{riff_le32(data.data() + 4)} + 8;
  if (riff_end < 16) return bad();
  if (riff_end > data.size()) return std::unexpected(std::string("WebP data is truncated"));
  const auto end = static_cast<std::size_t>(riff_end);
  auto vp8x = webp_chunk(data, 12, end);
  if (!vp8x) return std::unexpected(vp8x.error());
  if (!riff_tag_is(vp8x->tag, "VP8X") || vp8x->payload.size() < 10) return bad();
  constexpr std::uint8_t kKnownFlags = 0x3e;  // alpha, animation, ICC, Exif, XMP
  if (vp8x->payload[0] & ~kKnownFlags) return bad();
  if (riff_le24(vp8x->payload.data() + 4) + 1 != canvas_w || riff_le24(vp8x->payload.data() + 7) + 1 != canvas_h) return bad();
  std::optional<WebPFirstFrame> first;
  bool anim = false;
  for (std::size_t pos = vp8x->next; pos < end;) {
    auto chunk = webp_chunk(data, pos, end);
    if (!chunk) return std::unexpected(chunk.error());
    if (riff_tag_is(chunk->tag, "VP8X") || riff_tag_is(chunk->tag, "ALPH") || riff_tag_is(chunk->tag, "VP8 ") ||
        riff_tag_is(chunk->tag, "VP8L"))
      return bad();  // an animation's pictures all live in frames
    if (riff_tag_is(chunk->tag, "ANIM")) {
      if (chunk->payload.size() < 6) return bad();
      anim = true;
    } else if (riff_tag_is(chunk->tag, "ANMF")) {
      if (!anim) return bad();  // the animation's header comes before its frames
      auto frame = webp_frame(data, *chunk, canvas_w, canvas_h);
      if (!frame) return std::unexpected(frame.error());
      if (!first && *frame) first = **frame;
    }
    pos = chunk->next;
  }
  if (!first) return std::unexpected(std::string("WebP animation has no frames"));
  return *first;
}

namespace {

}  // namespace

std::expected<CodecHeader, std::string> webp_header(std::span<const std::uint8_t> data) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
  CodecHeader h;
  h.width = static_cast<std::uint32_t>(f.width);
  h.height = static_cast<std::uint32_t>(f.height);
  h.source = f.has_alpha ? PixelSource::Rgba8 : PixelSource::Rgb8;
  h.output_bytes = std::uint64_t{h.width} * h.height * (f.has_alpha ? 4 : 3);
  return h;
}

std::expected<RgbaImage, std::string> webp_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  WebPBitstreamFeatures f;
  VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
  if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (limits.max_edge && (w > limits.max_edge || h > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  // The whole animation's layout is checked before the canvas is allocated, so a damaged
  // file costs nothing and shows nothing.
  std::expected<WebPFirstFrame, std::string> frame;
  if (f.has_animation) {
    frame = webp_first_frame(data, w, h);
    if (!frame) return std::unexpected(frame.error());
  }
  RgbaImage image;
  image.width = w;
  image.height = h;
  try {
    image.pixels.resize(std::uint64_t{w} * h * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  if (!f.has_animation) {
    if (!WebPDecodeRGBAInto(data.data(), data.size(), image.pixels.data(), image.pixels.size(),
                            static_cast<int>(w * 4)))
      return std::unexpected(std::string("WebP bitstream is malformed"));
    return image;
  }
  // The first frame is always a key frame: it lands on a cleared (transparent) canvas with
  // no blending, so decoding its bitstream in place gives the animation's first picture.
  const std::size_t stride = std::size_t{w} * 4;
  const std::size_t start = std::size_t{frame->y} * stride + std::size_t{frame->x} * 4;
  if (!WebPDecodeRGBAInto(frame->bytes.data(), frame->bytes.size(), image.pixels.data() + start,
                          image.pixels.size() - start, static_cast<int>(stride)))
    return std::unexpected(std::string("WebP animation's first frame is malformed"));
  return image;
}

std::expected<bool, std::string> webp_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    std::uint32_t strip_rows, const Rgba8StripSink& take) {
  WebPBitstreamFeatures f;
  const VP8StatusCode features = WebPGetFeatures(data.data(), data.size(), &f);
  if (features != VP8_STATUS_OK) return std::unexpected(webp_status_text(features));
  // An animation's first frame sits somewhere on its canvas: it is read whole.
  if (f.has_animation) return false;
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (limits.max_edge && (w > limits.max_edge || h > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  if (strip_rows == 0) return std::unexpected(std::string("no rows a strip"));
  strip_rows = std::min(strip_rows, h);
  const std::size_t stride = std::size_t{w} * 4;
  // The library writes the picture's rows into one buffer of the whole picture's size; the rows
  // handed on go back to the system as they go, so the picture is not held twice once its tiles
  // are made.
  // Its pages are fresh: the library's writes are their first, with nothing cleared before
  // the decode can start.
  WorkPageVector<std::uint8_t> picture;
  std::vector<std::uint8_t> strip;
  try {
    fresh_zero_pages(picture, stride * h);
    strip.resize(stride * strip_rows);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  // A lossy picture's rows are filtered on a thread of the library's beside its decode (the same
  // bytes, in about two thirds of the time on two cores); a lossless one decodes on one thread
  // whatever it is asked. That thread counts the rows done. A step that runs out of input waits
  // for it before it returns, so the count read after a step is the thread's last and every row
  // below it is written. A library that did not wait would be read while it writes, which only
  // x86 keeps safe (stores seen in the order made): the thread is asked for there alone. The
  // decoder keeps the configuration's output: it lives as long.
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(std::string("the WebP decoder could not be set up"));
#if defined(__x86_64__) || defined(__i386__)
  config.options.use_threads = 1;
#endif
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = picture.size();
  const std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(WebPIDecode(nullptr, 0, &config), WebPIDelete);
  if (!decoder) return std::unexpected(std::string(kMemoryLimitText));
  // The decode runs on a thread of its own while the caller's thread hands its strips on (their
  // tiles are made meanwhile); the rows below `rows` are the caller's to read, those above the
  // decoder's to write.
  struct Progress {
    std::mutex lock;
    std::condition_variable ready;
    std::uint32_t rows = 0;
    bool ended = false, stop = false;
    std::optional<std::string> failure;
  } progress;
  const auto decode = [&] {
    // The file is given a step more at a time: the library decodes as far as what it was given
    // allows and says how many rows are done. A stop waits for the step under way, so each is
    // sized by the pace of the one before to take about kFeedTime: a byte of a smooth lossless
    // picture can hold many rows, and a fixed step of such a file could be its whole decode.
    // Not much less: a lossless step that ends mid-row decodes again from its last few rows.
    using namespace std::chrono_literals;
    constexpr auto kFeedTime = 40ms;
    constexpr std::size_t kLeastFeedStep = std::size_t{4} << 10, kMostFeedStep = std::size_t{1} << 20;
    std::size_t step = kLeastFeedStep;
    for (std::size_t given = 0;;) {
      given = std::min(data.size(), given + step);
      const auto began = std::chrono::steady_clock::now();
      const VP8StatusCode status = WebPIUpdate(decoder.get(), data.data(), given);
      const auto took = std::chrono::steady_clock::now() - began;
      // At most twice the last step: a step that decoded little (the headers, a cut) says
      // little of the pace.
      const double paced = double(step) * std::chrono::duration<double>(kFeedTime) /
                           std::max(std::chrono::duration<double>(took), std::chrono::duration<double>(100us));
      step = std::clamp<std::size_t>(std::size_t(std::min(paced, double(step) * 2)), kLeastFeedStep, kMostFeedStep);
      int rows = 0;
      if (!WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr)) rows = 0;
      std::lock_guard hold(progress.lock);
      progress.rows = status == VP8_STATUS_OK ? h : std::max(progress.rows, std::uint32_t(std::clamp(rows, 0, int(h))));
      // As the whole decode says of any fault: a file cut short, a malformed bitstream.
      if (status != VP8_STATUS_OK && (status != VP8_STATUS_SUSPENDED || given == data.size()))
        progress.failure = status == VP8_STATUS_OUT_OF_MEMORY ? std::string(kMemoryLimitText)
                                                              : std::string("WebP bitstream is malformed");
      progress.ended = status == VP8_STATUS_OK || progress.failure || progress.stop;
      progress.ready.notify_all();
      if (progress.ended) return;
    }
  };
  // However this ends (the sink stopping or throwing), the decode stops and is joined first.
  struct Joined {
    Progress& progress;
    std::thread thread;
    ~Joined() {
      {
        std::lock_guard hold(progress.lock);
        progress.stop = true;
      }
      if (thread.joinable()) thread.join();
    }
  } joined{progress, {}};
  try {
    joined.thread = std::thread(decode);
  } catch (const std::system_error&) {
    return std::unexpected(std::string("the WebP's rows could not be read: no thread was free for them"));
  }
  for (std::uint32_t handed = 0;;) {
    std::uint32_t rows = 0;
    std::optional<std::string> failure;
    {
      std::unique_lock hold(progress.lock);
      progress.ready.wait(hold, [&] { return progress.ended || progress.rows >= std::min(h, handed + strip_rows); });
      rows = progress.rows;
      failure = progress.failure;
    }
    // The strips whose rows are all decoded, the last one shorter.
    while (handed < h && (handed + strip_rows <= rows || rows == h)) {
      const std::uint32_t n = std::min(strip_rows, h - handed);
      std::uint8_t* from = picture.data() + std::size_t{handed} * stride;
      std::memcpy(strip.data(), from, std::size_t{n} * stride);
      const std::size_t size = strip.size();
      if (!take(handed, n, strip)) return std::unexpected(std::string());
      if (strip.size() != size) return std::unexpected(std::string("a WebP strip sink gave back a buffer of another size"));
      release_spent_pages(from, std::size_t{n} * stride);
      handed += n;
    }
    if (failure) return std::unexpected(std::move(*failure));
    if (handed == h) return true;
  }
}

std::expected<CodecHeader, std::string> stb_header(std::span<const std::uint8_t> data) {
  int w = 0, h = 0, comp = 0;
  if (data.size() > 0x7fffffff ||
      !stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp))
    return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "unknown image type"));
  CodecHeader out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.source = comp == 3 ? PixelSource::Rgb8 : comp == 4 ? PixelSource::Rgba8 : PixelSource::Other;
  out.output_bytes = std::uint64_t{out.width} * out.height * static_cast<std::uint64_t>(comp);
  return out;
}

std::expected<RgbaImage, std::string> stb_decode(std::span<const std::uint8_t> data,
                                                 const CodecLimits& limits) {
  auto header = stb_header(data);
  if (!header) return std::unexpected(header.error());
  if (limits.max_edge && (header->width > limits.max_edge || header->height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  int w = 0, h = 0, comp = 0;
  stbi_uc* pixels = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp, 4);
  if (!pixels)
    return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "image decode failed"));
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  try {
    image.pixels.assign(pixels, pixels + std::size_t{image.width} * image.height * 4);
  } catch (const std::bad_alloc&) {
    stbi_image_free(pixels);
    return std::unexpected(std::string(kMemoryLimitText));
  }
  stbi_image_free(pixels);
  return image;
}

}  // namespace quoril
