#include "io/animation/h264_mp4.h"

#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/process_values.h"
#include "io/animation/export_encoders.h"
#include "io/animation/h264_x264.h"
#include "common/system_libraries/system_library.h"

namespace quoril {

namespace {

// Limited-range coefficients of a matrix, scaled to 8 bits: Y from R, G, B; U and V the same.
struct YuvCoefficients {
  float yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

constexpr YuvCoefficients kBt601{0.2578125f, 0.50390625f, 0.09765625f, -0.1484375f, -0.2890625f, 0.4375f,
                                 0.4375f,    -0.3671875f, -0.0703125f};
// Kr 0.2126, Kb 0.0722, scaled by 219/255 (luma) and 224/255 (chroma).
constexpr YuvCoefficients kBt709{0.18258588f, 0.61423059f, 0.06200706f, -0.10064373f, -0.33857195f, 0.43921569f,
                                 0.43921569f, -0.39894216f, -0.04027352f};

// The conversion in one place; instantiated for machines with and without FMA so that the
// fused multiply-adds are instructions where they can be (the bytes are the same).
[[gnu::always_inline]] inline void convert_block_rows(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height, std::uint8_t* yp, std::uint8_t* up,
                                                      std::uint8_t* vp, const YuvCoefficients& k) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // To the nearest code: truncating would darken every pixel by half a code.
  auto clamp_byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
  for (std::uint32_t by = 0; by < height / 2; ++by) {
    const std::uint8_t* row0 = rgba.data() + static_cast<std::size_t>(by) * 2 * stride;
    const std::uint8_t* row1 = row0 + stride;
    std::uint8_t* y0 = yp + static_cast<std::size_t>(by) * 2 * width;
    std::uint8_t* y1 = y0 + width;
    std::uint8_t* u = up + static_cast<std::size_t>(by) * (width / 2);
    std::uint8_t* v = vp + static_cast<std::size_t>(by) * (width / 2);
    for (std::uint32_t bx = 0; bx < width / 2; ++bx) {
      const std::uint8_t* px[4] = {row0 + bx * 8, row0 + bx * 8 + 4, row1 + bx * 8, row1 + bx * 8 + 4};
      std::uint8_t* ys[4] = {y0 + bx * 2, y0 + bx * 2 + 1, y1 + bx * 2, y1 + bx * 2 + 1};
      float rs = 0, gs = 0, bs = 0;
      for (int i = 0; i < 4; ++i) {
        const float r = px[i][0], g = px[i][1], b = px[i][2];
        *ys[i] = clamp_byte(std::fma(b, k.yb, std::fma(r, k.yr, g * k.yg)) + 16.0f);
        rs += r;
        gs += g;
        bs += b;
      }
      const float r = rs * 0.25f, g = gs * 0.25f, b = bs * 0.25f;
      u[bx] = clamp_byte(std::fma(b, k.ub, std::fma(r, k.ur, g * k.ug)) + 128.0f);
      v[bx] = clamp_byte(std::fma(b, k.vb, std::fma(r, k.vr, g * k.vg)) + 128.0f);
    }
  }
}

[[gnu::target("fma")]] void convert_with_fma(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                             std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                             const YuvCoefficients& k) {
  convert_block_rows(rgba, w, h, y, u, v, k);
}

void convert_plain(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, std::uint8_t* y,
                   std::uint8_t* u, std::uint8_t* v, const YuvCoefficients& k) {
  convert_block_rows(rgba, w, h, y, u, v, k);
}

// A macroblock unchanged for this many frames has outlived a drawing on twos and is coded
// finely on the next frame without change.
constexpr std::uint16_t kStillFramesBeforeRefining = 3;
// A stretch this long unchanged makes a macroblock one that stays: what it shows next is
// refined after kStillFramesBeforeRefining frames.
constexpr std::uint16_t kLongStillFrames = 12;
// What still pictures and key frames are coded at, finer than the frames' changes: six steps
// halve the quantiser's step.
constexpr std::uint32_t kRefinementSteps = 10;
// Frames whose units the decoder keeps waiting for a refinement (two seconds at 24 fps).
constexpr std::size_t kFramesFollowedWithoutRefining = 48;
// Frames between the encoder's own long-term marks: more than between key frames, so the key
// frame is the only long-term reference it keeps.
constexpr unsigned kLongTermMarkPeriod = 100000;
// H.264's coarsest quantiser.
constexpr std::uint32_t kCoarsestQuantiser = 51;

struct AvioSink {
  StagingFile* file = nullptr;
  std::int64_t size = 0;
  std::string error;
};

int avio_write_cb(void* opaque, std::uint8_t* buffer, int length) {
  auto* sink = static_cast<AvioSink*>(opaque);
  if (auto w = sink->file->write({buffer, static_cast<std::size_t>(length)}); !w) {
    sink->error = w.error();
    return AVERROR(EIO);
  }
  sink->size = std::max(sink->size, sink->file->position());
  return length;
}

std::int64_t avio_seek_cb(void* opaque, std::int64_t offset, int whence) {
  auto* sink = static_cast<AvioSink*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return sink->size;
  std::int64_t target = offset;
  if (whence == SEEK_CUR) target = sink->file->position() + offset;
  else if (whence == SEEK_END) target = sink->size + offset;
  else if (whence != SEEK_SET) return AVERROR(EINVAL);
  if (auto s = sink->file->seek(target); !s) {
    sink->error = s.error();
    return AVERROR(EIO);
  }
  return target;
}

}  // namespace

YuvMatrix h264_matrix_for(std::uint32_t width, std::uint32_t height) {
  return width >= 1280 || height > 576 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
}

void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint8_t* y,
                  std::uint8_t* u, std::uint8_t* v, YuvMatrix matrix) {
  static const bool has_fma = __builtin_cpu_supports("fma");
  const YuvCoefficients& k = matrix == YuvMatrix::Bt709 ? kBt709 : kBt601;
  if (has_fma) convert_with_fma(rgba, width, height, y, u, v, k);
  else convert_plain(rgba, width, height, y, u, v, k);
}

std::uint32_t h264_encoder_threads(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t rows = (height + 15) / 16;
  if (width < 640 || rows < 16) return 1;
  // Each thread takes a slice, and each slice costs quality (about a tenth of a dB at four
  // slices over one); the frames' composite keeps the other cores busy meanwhile.
  return std::clamp<std::uint32_t>(std::min(usable_cores() / 4, rows / 8), 1, 4);
}

std::uint32_t h264_target_bitrate(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                  std::uint32_t quality) {
  const std::uint32_t ew = width + (width & 1), eh = height + (height & 1);
  const float q = static_cast<float>(std::clamp<std::uint32_t>(quality, 12, 32));
  const float k = std::exp2((q - 12.0f) / -7.0f) * 0.24f;
  const float r = ((static_cast<float>(eh) * static_cast<float>(ew)) * static_cast<float>(fps == 0 ? 1 : fps)) * k;
  std::uint32_t rate = r <= 0.0f ? 0u : r >= 4294967040.0f ? 4294967295u : static_cast<std::uint32_t>(r);
  if (rate <= 250000) rate = 250000;
  return std::min<std::uint32_t>(rate, 60000000);
}

std::uint32_t h264_quantiser(std::uint32_t quality) { return std::clamp<std::uint32_t>(quality, 12, 32) + 4; }

struct H264Mp4State {
  StagingFile* file = nullptr;
  // x264 when it encodes; else the OpenH264 encoder below, with the refinement of what
  // stays still (x264's own look-ahead does that).
  std::unique_ptr<X264Encoder> x264;
  std::map<std::int64_t, std::uint32_t> x264_durations;  // of the pictures x264 holds, by start
  ISVCEncoder* encoder = nullptr;
  bool initialised = false;
  SEncParamExt params{};
  std::uint32_t source_width = 0, source_height = 0, width = 0, height = 0, fps = 1;
  YuvMatrix matrix = YuvMatrix::Bt601;
  std::vector<std::uint8_t> pad;
  std::vector<std::uint8_t> yuv;
  std::vector<std::uint8_t> last_rgba;  // the frame the planes were converted from
  // What stays still is coded finely once: a macroblock unchanged for a few frames is worth
  // far more than its bits (a background shows for many frames, a drawing on twos for two),
  // so on a frame where nothing changed the encoder is given, at a finer quantiser, the
  // macroblocks that have stood still long enough and were not refined yet, and elsewhere
  // the decoded picture itself, which costs nothing to code.
  std::uint32_t quantiser = 0;  // of a frame with changes
  std::uint32_t fine_quantiser = 0;  // of refinements and key frames
  std::uint32_t current_quantiser = 0;  // the encoder's setting now
  std::uint32_t frames_encoded = 0;
  std::vector<std::uint8_t> previous_yuv;  // the last frame's source planes
  // The key frame stays a long-term reference, coded finer than any frame after it: a frame
  // that shows more of it again than of the frame before (a background a drawing moved off,
  // a cycle back at its first drawing) is predicted from it instead, which the encoder is
  // asked for as the recovery from a lost frame.
  std::vector<std::uint8_t> key_yuv;  // the key frame's source planes
  std::uint16_t key_frames_coded = 0;  // since the encoder started: the id its recovery asks
  // Frames coded since the key frame: the encoder moves it among its long-term references
  // with the frame after it, so only the frames after that one can be predicted from it
  // (asked earlier, the encoder would code a key frame instead).
  std::uint32_t since_key = 0;
  std::vector<std::uint8_t> off_key;  // the macroblocks of the frame that differ from the key frame
  std::vector<std::uint16_t> still_for;  // frames each macroblock has been unchanged
  std::vector<std::uint16_t> long_still;  // its longest recent stretch unchanged (decaying)
  std::vector<std::uint8_t> refined;  // refined since it last changed
  std::vector<std::uint8_t> decoded;  // the picture a player shows for the last frame
  std::vector<std::uint8_t> refinement;  // the planes a frame is encoded from
  bool have_decoded = false;
  bool following = false;  // the decoder has every unit since a key frame (or holds them)
  std::vector<std::vector<std::uint8_t>> pending_units;  // frames' units not decoded yet
  std::size_t refinements_lately = 0;  // frames left before refinements count as stopped
  AVCodecContext* decoder = nullptr;
  AVPacket* decoder_packet = nullptr;
  AVFrame* decoder_frame = nullptr;
  std::vector<std::uint8_t> sps, pps;
  std::vector<std::uint8_t> sample;
  std::uint64_t duration = 0;
  std::uint32_t samples = 0;
  AvioSink sink;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVStream* stream = nullptr;
  bool header_written = false;
  // The AAC track, when attached: the samples still to encode and the encoder's state.
  std::vector<float> audio;  // interleaved
  std::uint32_t audio_rate = 0;
  std::uint16_t audio_channels = 0;
  std::uint64_t audio_sent = 0;  // frames given to the encoder
  AVCodecContext* aac = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* audio_frame = nullptr;
  AVPacket* audio_packet = nullptr;

  ~H264Mp4State() {
    av_frame_free(&decoder_frame);
    av_packet_free(&decoder_packet);
    avcodec_free_context(&decoder);
    av_frame_free(&audio_frame);
    av_packet_free(&audio_packet);
    avcodec_free_context(&aac);
    if (encoder) {
      if (initialised) encoder->Uninitialize();
      WelsDestroySVCEncoder(encoder);
    }
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }


  // Whether the frame's planes hold nearly as many macroblocks the same as the key frame's as
  // the same as the last frame's (and some).
  bool nearer_the_key_frame(const std::uint8_t* planes) {
    const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = luma / 4;
    if (key_yuv.size() != luma + 2 * chroma || previous_yuv.size() != key_yuv.size()) return false;
    const std::uint32_t across = (width + 15) / 16, down = (height + 15) / 16, cw = width / 2, ch = height / 2;
    auto same = [&](const std::uint8_t* other, std::uint32_t mx, std::uint32_t my) {
      const std::uint32_t x0 = mx * 16, w16 = std::min(16u, width - x0);
      for (std::uint32_t y = my * 16; y < std::min(height, my * 16 + 16); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x0;
        if (std::memcmp(planes + at, other + at, w16) != 0) return false;
      }
      for (std::uint32_t y = my * 8; y < std::min(ch, my * 8 + 8); ++y) {
        const std::size_t at = luma + static_cast<std::size_t>(y) * cw + x0 / 2;
        if (std::memcmp(planes + at, other + at, w16 / 2) != 0 ||
            std::memcmp(planes + at + chroma, other + at + chroma, w16 / 2) != 0)
          return false;
      }
      return true;
    };
    std::size_t as_key = 0, as_last = 0;
    off_key.assign(static_cast<std::size_t>(across) * down, 0);
    for (std::uint32_t my = 0; my < down; ++my)
      for (std::uint32_t mx = 0; mx < across; ++mx) {
        const bool k = same(key_yuv.data(), mx, my);
        off_key[static_cast<std::size_t>(my) * across + mx] = !k;
        as_key += k;
        as_last += same(previous_yuv.data(), mx, my);
      }
    // The key frame, coded finer, is the better picture to copy: it is taken where it holds
    // nearly as much of the frame as the last one does.
    return as_key > 0 && as_key * 4 >= as_last * 3;
  }

  // Asks the encoder to predict the next frame from the key frame it holds. What stood still
  // but differs from the key frame is coded anew from it at the frames' quantiser, so it is
  // refined again once it has stood still for long enough.
  void predict_from_key_frame() {
    for (std::size_t i = 0; i < refined.size() && i < off_key.size(); ++i)
      if (off_key[i]) refined[i] = 0;
    SLTRRecoverRequest request{};
    request.uiFeedbackType = LTR_RECOVERY_REQUEST;
    request.uiIDRPicId = key_frames_coded;
    request.iLastCorrectFrameNum = 0;
    request.iCurrentFrameNum = -1;  // the frames since the key frame count as lost
    request.iLayerId = 0;
    encoder->SetOption(ENCODER_LTR_RECOVERY_REQUEST, &request);
  }

  // Notes which macroblocks changed since the last frame (none when `same_frame`: the frame
  // is the one before, held); true when any did.
  bool note_changes(const std::uint8_t* planes, bool same_frame) {
    const std::uint32_t across = (width + 15) / 16, down = (height + 15) / 16;
    const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = luma / 4;
    const std::uint32_t cw = width / 2, ch = height / 2;
    if (still_for.size() != static_cast<std::size_t>(across) * down) {
      still_for.assign(static_cast<std::size_t>(across) * down, 0);
      long_still.assign(still_for.size(), 0);
      refined.assign(still_for.size(), 0);
      previous_yuv.clear();
    }
    const bool first = previous_yuv.empty();
    bool any = false;
    for (std::uint32_t my = 0; my < down; ++my) {
      const std::uint32_t y_end = std::min(height, my * 16 + 16), c_end = std::min(ch, my * 8 + 8);
      // A row of macroblocks that is the same whole is the common case: a line at a time.
      bool row_same = !first;
      if (!same_frame)
        for (std::uint32_t y = my * 16; row_same && y < y_end; ++y)
          row_same = std::memcmp(planes + static_cast<std::size_t>(y) * width,
                                 previous_yuv.data() + static_cast<std::size_t>(y) * width, width) == 0;
      if (!same_frame)
        for (std::uint32_t y = my * 8; row_same && y < c_end; ++y) {
          const std::size_t at = luma + static_cast<std::size_t>(y) * cw;
          row_same = std::memcmp(planes + at, previous_yuv.data() + at, cw) == 0 &&
                     std::memcmp(planes + at + chroma, previous_yuv.data() + at + chroma, cw) == 0;
        }
      for (std::uint32_t mx = 0; mx < across; ++mx) {
        bool changed = !row_same;
        if (changed && !first) {
          changed = false;
          const std::uint32_t x0 = mx * 16, w16 = std::min(16u, width - x0);
          for (std::uint32_t y = my * 16; !changed && y < y_end; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x0;
            changed = std::memcmp(planes + at, previous_yuv.data() + at, w16) != 0;
          }
          for (std::uint32_t y = my * 8; !changed && y < c_end; ++y) {
            const std::size_t at = luma + static_cast<std::size_t>(y) * cw + mx * 8;
            changed = std::memcmp(planes + at, previous_yuv.data() + at, w16 / 2) != 0 ||
                      std::memcmp(planes + at + chroma, previous_yuv.data() + at + chroma, w16 / 2) != 0;
          }
        }
        const std::size_t i = static_cast<std::size_t>(my) * across + mx;
        if (changed) {
          // A stretch longer than the recent ones sets the mark; shorter ones wear it down
          // by a quarter each.
          long_still[i] = std::max<std::uint16_t>(still_for[i], static_cast<std::uint16_t>(long_still[i] * 3 / 4));
          still_for[i] = 0;
          refined[i] = 0;
          any = true;
        } else if (still_for[i] < 0xFFFF) {
          ++still_for[i];
        }
      }
    }
    if (!same_frame || first) previous_yuv.assign(planes, planes + luma + 2 * chroma);
    return any;
  }

  // The planes the encoder is given. On a frame where nothing changed and some macroblocks
  // have stood still long enough without being refined, those come from the source and the
  // frame goes at the finer quantiser (`refining`). While refinements come, every other
  // macroblock that did not change is the decoded picture, which the encoder codes as a skip:
  // given the source again it would now and then code a refined macroblock anew at the
  // coarser quantiser. The decoder catches up first; an animation that never holds still is
  // given its source as it is.
  const std::uint8_t* planes_to_encode(const std::uint8_t* planes, bool any_change, bool& refining) {
    refining = false;
    if (!following) return planes;
    // Still for a drawing, where things have stood still for long lately (a background a
    // drawing moved off), or still for long itself: what flickers in and out every few frames
    // is not worth a refinement that lasts only until it changes again.
    const auto due = [&](std::size_t i) {
      return !any_change && !refined[i] && still_for[i] >= kStillFramesBeforeRefining &&
             (long_still[i] >= kLongStillFrames || still_for[i] >= kLongStillFrames);
    };
    bool any_due = false;
    for (std::size_t i = 0; i < still_for.size() && !any_due; ++i) any_due = due(i);
    if (!any_due && !refinements_lately) return planes;
    for (const auto& units : pending_units)
      if (following) decode_own(units);
    pending_units.clear();
    if (!following || !have_decoded) return planes;
    const std::uint32_t across = (width + 15) / 16;
    const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = luma / 4;
    const std::uint32_t cw = width / 2, ch = height / 2;
    refinement = decoded;
    for (std::size_t i = 0; i < still_for.size(); ++i) {
      const bool refine = due(i);
      if (still_for[i] != 0 && !refine) continue;
      if (refine) refined[i] = 1;
      const std::uint32_t x0 = static_cast<std::uint32_t>(i % across) * 16, y0 = static_cast<std::uint32_t>(i / across) * 16;
      const std::uint32_t w16 = std::min(16u, width - x0);
      for (std::uint32_t y = y0; y < std::min(height, y0 + 16); ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x0;
        std::memcpy(refinement.data() + at, planes + at, w16);
      }
      for (std::uint32_t y = y0 / 2; y < std::min(ch, y0 / 2 + 8); ++y) {
        const std::size_t at = luma + static_cast<std::size_t>(y) * cw + x0 / 2;
        std::memcpy(refinement.data() + at, planes + at, w16 / 2);
        std::memcpy(refinement.data() + at + chroma, planes + at + chroma, w16 / 2);
      }
    }
    if (any_due) {
      refining = true;
      refinements_lately = kFramesFollowedWithoutRefining;
    }
    return refinement.data();
  }

  // Keeps the frame's units for the decoder, which decodes only when a refinement needs its
  // picture (and while refinements come): an animation that never holds still costs no
  // decoding. Past a couple of seconds without one the units are dropped and the decoder
  // waits for the next key frame.
  void follow(const SFrameBSInfo& info, bool key) {
    if (refinements_lately > 0) --refinements_lately;
    if (!decoder) return;
    if (key) {
      avcodec_flush_buffers(decoder);
      pending_units.clear();
      have_decoded = false;
      following = true;
    }
    if (!following) return;
    std::vector<std::uint8_t> units;
    for (int layer = 0; layer < std::min(info.iLayerNum, MAX_LAYER_NUM_OF_FRAME); ++layer) {
      const SLayerBSInfo& l = info.sLayerInfo[layer];
      std::size_t bytes = 0;
      for (int n = 0; n < l.iNalCount; ++n) bytes += static_cast<std::size_t>(l.pNalLengthInByte[n]);
      units.insert(units.end(), l.pBsBuf, l.pBsBuf + bytes);
    }
    pending_units.push_back(std::move(units));
    if (refinements_lately == 0 && pending_units.size() > kFramesFollowedWithoutRefining) {
      pending_units.clear();
      have_decoded = false;
      following = false;
    }
  }

  // The picture a player shows for the frame just encoded, from the encoder's own units;
  // when the decoder cannot follow, refinement stops and the frames are encoded as they come.
  void decode_own(const std::vector<std::uint8_t>& annex_b) {
    if (!decoder) return;
    auto stop = [&] {
      avcodec_free_context(&decoder);
      have_decoded = false;
      following = false;
    };
    if (annex_b.empty() || av_new_packet(decoder_packet, static_cast<int>(annex_b.size())) < 0) return stop();
    std::memcpy(decoder_packet->data, annex_b.data(), annex_b.size());
    const int sent = avcodec_send_packet(decoder, decoder_packet);
    av_packet_unref(decoder_packet);
    if (sent < 0 || avcodec_receive_frame(decoder, decoder_frame) < 0) return stop();
    const AVFrame& f = *decoder_frame;
    if (f.width != static_cast<int>(width) || f.height != static_cast<int>(height) || f.format != AV_PIX_FMT_YUV420P) {
      av_frame_unref(decoder_frame);
      return stop();
    }
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    decoded.resize(luma * 3 / 2);
    for (std::uint32_t y = 0; y < height; ++y)
      std::memcpy(decoded.data() + static_cast<std::size_t>(y) * width, f.data[0] + static_cast<std::ptrdiff_t>(y) * f.linesize[0], width);
    for (int p = 1; p < 3; ++p)
      for (std::uint32_t y = 0; y < height / 2; ++y)
        std::memcpy(decoded.data() + luma + (p - 1) * luma / 4 + static_cast<std::size_t>(y) * (width / 2),
                    f.data[p] + static_cast<std::ptrdiff_t>(y) * f.linesize[p], width / 2);
    av_frame_unref(decoder_frame);
    have_decoded = true;
  }

  std::expected<void, std::string> initialise() {
    // Quiet before initialising too, or the library's own notes reach stderr.
    int quiet = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    if (const int r = encoder->InitializeExt(&params); r != 0)
      return std::unexpected(fmt::format("H.264 encode failed: the encoder refused its settings (status {})", r));
    initialised = true;
    key_frames_coded = 0;
    key_yuv.clear();
    int trace = WELS_LOG_QUIET;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    int data_format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &data_format);
    return {};
  }

  std::expected<void, std::string> use_quantiser(std::uint32_t qp) {
    if (qp == current_quantiser) return {};
    params.sSpatialLayers[0].iDLayerQp = static_cast<int>(qp);
    if (const int r = encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params); r != 0)
      return std::unexpected(fmt::format("H.264 encode failed: the encoder refused its quantiser (status {})", r));
    current_quantiser = qp;
    return {};
  }

  std::string io_error(int code) const { return sink.error.empty() ? av_error_text(code) : sink.error; }

  // The avcC record the sample entry carries, from the first SPS and PPS.
  std::vector<std::uint8_t> avc_config() const {
    std::vector<std::uint8_t> out = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    out.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(sps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(pps.size()));
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
  }

  // Writes the AAC packets the encoder has ready.
  std::expected<void, std::string> drain_aac() {
    for (;;) {
      const int r = avcodec_receive_packet(aac, audio_packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return std::unexpected(fmt::format("could not encode the audio: {}", av_error_text(r)));
      audio_packet->stream_index = audio_stream->index;
      av_packet_rescale_ts(audio_packet, aac->time_base, audio_stream->time_base);
      const int w = av_interleaved_write_frame(format, audio_packet);
      if (w < 0) return std::unexpected(fmt::format("could not write the audio: {}", io_error(w)));
    }
  }

  // Encodes the sound up to `end_seconds` of video (silence past the samples' end), in the
  // encoder's frame size.
  std::expected<void, std::string> write_aac_until(double end_seconds) {
    if (!aac) return {};
    const auto target = static_cast<std::uint64_t>(end_seconds * audio_rate);
    const int size = aac->frame_size > 0 ? aac->frame_size : 1024;
    while (audio_sent + static_cast<std::uint64_t>(size) <= target) {
      if (const int r = av_frame_make_writable(audio_frame); r < 0)
        return std::unexpected(fmt::format("could not encode the audio: {}", av_error_text(r)));
      audio_frame->nb_samples = size;
      audio_frame->pts = static_cast<std::int64_t>(audio_sent);
      const std::uint64_t have = audio.size() / audio_channels;
      for (int c = 0; c < audio_channels; ++c) {
        auto* plane = reinterpret_cast<float*>(audio_frame->data[c]);
        for (int i = 0; i < size; ++i) {
          const std::uint64_t at = audio_sent + static_cast<std::uint64_t>(i);
          plane[i] = at < have ? std::clamp(audio[at * audio_channels + static_cast<std::uint64_t>(c)], -1.0f, 1.0f) : 0.0f;
        }
      }
      if (const int r = avcodec_send_frame(aac, audio_frame); r < 0)
        return std::unexpected(fmt::format("could not encode the audio: {}", av_error_text(r)));
      audio_sent += static_cast<std::uint64_t>(size);
      if (auto d = drain_aac(); !d) return d;
    }
    return {};
  }

  // Hands a picture to x264 and writes the pictures it has coded.
  std::expected<void, std::string> encode_x264(const std::uint8_t* planes, std::uint32_t frame_duration) {
    if (duration + frame_duration < duration) return std::unexpected(std::string("video duration overflow"));
    const auto pts = static_cast<std::int64_t>(duration);
    if (auto sent = x264->send(planes, pts); !sent) return sent;
    x264_durations[pts] = frame_duration;
    duration += frame_duration;
    ++frames_encoded;
    if (!header_written)
      if (auto h = write_header(); !h) return h;
    if (auto w = write_x264_pictures(); !w) return w;
    return write_aac_until(static_cast<double>(duration) / fps);
  }

  std::expected<void, std::string> write_x264_pictures() {
    for (;;) {
      auto picture = x264->receive();
      if (!picture) return std::unexpected(picture.error());
      if (!*picture) return {};
      const X264Picture& p = **picture;
      const auto held = x264_durations.find(p.pts);
      if (held == x264_durations.end())
        return std::unexpected(std::string("H.264 encode failed: the encoder gave a picture it was not given"));
      AVPacket* packet = av_packet_alloc();
      if (!packet || av_new_packet(packet, static_cast<int>(p.annex_b.size())) < 0) {
        av_packet_free(&packet);
        return std::unexpected(std::string("could not write a video frame: out of memory"));
      }
      std::memcpy(packet->data, p.annex_b.data(), p.annex_b.size());
      packet->stream_index = stream->index;
      packet->pts = p.pts;
      packet->dts = p.dts;
      packet->duration = held->second;
      x264_durations.erase(held);
      if (p.key) packet->flags |= AV_PKT_FLAG_KEY;
      av_packet_rescale_ts(packet, AVRational{1, static_cast<int>(fps)}, stream->time_base);
      const int r = av_interleaved_write_frame(format, packet);
      av_packet_free(&packet);
      if (r < 0) return std::unexpected(fmt::format("could not write a video frame: {}", io_error(r)));
      ++samples;
    }
  }

  // The OpenH264 encoder, and the decoder that follows its units for the refinements.
  std::expected<void, std::string> start_openh264(std::uint32_t quality) {
    if (auto missing = load_system_libraries({SystemLibrary::OpenH264}))
      return std::unexpected("could not start the H.264 encoder: the video libraries could not be loaded: " + *missing);
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder)
      return std::unexpected(std::string("could not start the H.264 encoder: the library refused (status 1)"));
    SEncParamExt& p = params;
    encoder->GetDefaultParams(&p);
    const auto bitrate = static_cast<int>(h264_target_bitrate(width, height, fps, quality));
    const float rate = fps == 0 ? 1.0f : static_cast<float>(fps);
    // A constant quantiser spends the bits where the picture changes (a held drawing costs
    // almost nothing, its still macroblocks skipped); sizes come out about a third of what the
    // quality-mode rate control made of the same frames, at a closer picture. The encoder's
    // screen-content mode makes flat drawings about a fifth smaller again, but a textured
    // drawing takes two and a half times as long for the same size and a lower picture.
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = static_cast<int>(width);
    p.iPicHeight = static_cast<int>(height);
    p.iTargetBitrate = bitrate;
    p.iRCMode = RC_OFF_MODE;
    p.fMaxFrameRate = rate;
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    p.sSpatialLayers[0].iVideoWidth = static_cast<int>(width);
    p.sSpatialLayers[0].iVideoHeight = static_cast<int>(height);
    p.sSpatialLayers[0].fFrameRate = rate;
    p.sSpatialLayers[0].iSpatialBitrate = bitrate;
    p.sSpatialLayers[0].iMaxSpatialBitrate = bitrate;
    const bool hd = matrix == YuvMatrix::Bt709;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    // The frames' changes go at the quality's quantiser; what stays is refined at a finer one.
    quantiser = h264_quantiser(quality);
    fine_quantiser = quantiser > kRefinementSteps ? quantiser - kRefinementSteps : 0;
    current_quantiser = fine_quantiser;  // the first frame is a key frame
    layer.iDLayerQp = static_cast<int>(current_quantiser);
    layer.bVideoSignalTypePresent = true;
    layer.uiVideoFormat = VF_UNDEF;
    layer.bFullRange = false;
    layer.bColorDescriptionPresent = true;
    layer.uiColorPrimaries = hd ? CP_BT709 : CP_SMPTE170M;
    layer.uiTransferCharacteristics = hd ? TRC_BT709 : TRC_SMPTE170M;
    layer.uiColorMatrix = hd ? CM_BT709 : CM_SMPTE170M;
    // The encoder's threads each take a band of slices; a picture of few macroblock rows
    // stays one slice.
    const std::uint32_t threads = h264_encoder_threads(width, height);
    layer.sSliceArgument.uiSliceMode = threads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = threads;
    p.iComplexityMode = MEDIUM_COMPLEXITY;
    // CABAC (Main profile) spends about a tenth fewer bits than CAVLC for the same picture:
    // over half a dB at the same size; every player of H.264 in MP4 decodes Main.
    p.iEntropyCodingModeFlag = 1;
    layer.uiProfileIdc = PRO_MAIN;
    p.uiIntraPeriod = kH264KeyFrameInterval;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bEnableFrameSkip = false;
    p.iMinQp = 0;
    p.iMaxQp = 51;
    // The key frame is kept as a long-term reference that a frame showing it again is
    // predicted from (`nearer_the_key_frame`); the encoder marks no other.
    p.bEnableLongTermReference = true;
    p.iLTRRefNum = 2;
    p.iNumRefFrame = 2;
    p.iLtrMarkPeriod = kLongTermMarkPeriod;
    p.iMultipleThreadIdc = static_cast<unsigned short>(threads);
    p.iLoopFilterDisableIdc = 0;
    p.bEnableDenoise = false;
    // The encoder's background detection would skip the refinements (what it was given is the
    // same as on the frame before), and a change of it between frames starts the stream again;
    // without it the same frames come out no larger.
    p.bEnableBackgroundDetection = false;
    p.bEnableAdaptiveQuant = true;
    p.bEnableSceneChangeDetect = true;
    // The decoder that follows the encoder's own units; without one the frames are encoded
    // as they come (larger for the same picture, nothing else lost).
    if (const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264)) {
      decoder = avcodec_alloc_context3(h264);
      decoder_packet = av_packet_alloc();
      decoder_frame = av_frame_alloc();
      if (decoder && decoder_packet && decoder_frame) {
        // Each picture as soon as its units are in: slices decode on threads, frames one by one.
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        decoder->thread_type = FF_THREAD_SLICE;
        decoder->thread_count = static_cast<int>(threads);
        if (avcodec_open2(decoder, h264, nullptr) < 0) avcodec_free_context(&decoder);
      } else {
        avcodec_free_context(&decoder);
      }
    }
    return {};
  }

  std::expected<void, std::string> write_header() {
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_H264;
    stream->codecpar->width = static_cast<int>(width);
    stream->codecpar->height = static_cast<int>(height);
    // The same colour description as the stream's own, for players that read the track's.
    const bool hd = matrix == YuvMatrix::Bt709;
    stream->codecpar->color_range = AVCOL_RANGE_MPEG;
    stream->codecpar->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    stream->codecpar->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    stream->codecpar->color_space = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    // x264's parameter sets as Annex B units, which the muxer writes as the avcC record (and
    // its samples' units length-prefixed); OpenH264's record is built here.
    const auto config = x264 ? std::vector<std::uint8_t>(x264->parameter_sets().begin(), x264->parameter_sets().end())
                             : avc_config();
    stream->codecpar->extradata =
        static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata) return std::unexpected(std::string("could not add the video track: out of memory"));
    std::memcpy(stream->codecpar->extradata, config.data(), config.size());
    stream->codecpar->extradata_size = static_cast<int>(config.size());
    stream->time_base = AVRational{1, static_cast<int>(fps)};
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "video_track_timescale", fps, 0);
    // Without an edit list the AAC priming samples would shift the sound late, and x264's
    // first picture would show after the time its B-frames are stored ahead by; OpenH264's
    // video track starts at zero either way.
    av_dict_set_int(&options, "use_editlist", aac || x264 ? 1 : 0, 0);
    const int r = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (r < 0) return std::unexpected(fmt::format("could not add the video track: {}", io_error(r)));
    header_written = true;
    return {};
  }
};

H264Mp4Writer::H264Mp4Writer(std::unique_ptr<H264Mp4State> state) : state_(std::move(state)) {}
H264Mp4Writer::H264Mp4Writer(H264Mp4Writer&&) noexcept = default;
H264Mp4Writer::~H264Mp4Writer() = default;

std::expected<H264Mp4Writer, std::string> H264Mp4Writer::start(StagingFile& file, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t fps,
                                                               std::uint32_t quality, H264Encoder encoder) {
  const std::uint32_t ew = width + (width & 1), eh = height + (height & 1);
  if (width == 0 || height == 0 || std::max(ew, eh) > 3840 || std::min(ew, eh) > 2160)
    return std::unexpected(fmt::format(
        "{}x{} is larger than the built-in video encoder supports (up to {} on the long edge and {} on the short edge)",
        width, height, 3840, 2160));
  using enum SystemLibrary;
  if (auto missing = load_system_libraries({Avformat, Avcodec, Avutil}))
    return std::unexpected("could not start the H.264 encoder: the video libraries could not be loaded: " + *missing);
  auto s = std::make_unique<H264Mp4State>();
  s->file = &file;
  s->source_width = width;
  s->source_height = height;
  s->width = ew;
  s->height = eh;
  s->fps = std::max<std::uint32_t>(fps, 1);
  // HD pictures are converted with BT.709 as players assume for them, smaller ones with
  // BT.601; the stream says which, so no player has to guess.
  s->matrix = h264_matrix_for(ew, eh);
  if (encoder == H264Encoder::X264WherePresent && x264_available())
    if (auto x264 = X264Encoder::start(ew, eh, s->fps, quality, s->matrix)) s->x264 = std::move(*x264);
  if (!s->x264)
    if (auto o = s->start_openh264(quality); !o) return std::unexpected(o.error());

  s->sink.file = &file;
  if (avformat_alloc_output_context2(&s->format, nullptr, "mp4", nullptr) < 0 || !s->format)
    return std::unexpected(std::string("could not start the MP4 file: no MP4 muxer"));
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(8192));
  s->io = buffer ? avio_alloc_context(buffer, 8192, 1, &s->sink, nullptr, avio_write_cb, avio_seek_cb) : nullptr;
  if (!s->io) {
    av_free(buffer);
    return std::unexpected(std::string("could not start the MP4 file: out of memory"));
  }
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s->stream = avformat_new_stream(s->format, nullptr);
  if (!s->stream) return std::unexpected(std::string("could not start the MP4 file: out of memory"));
  s->yuv.resize(static_cast<std::size_t>(ew) * eh * 3 / 2);
  return H264Mp4Writer(std::move(s));
}

std::expected<void, std::string> H264Mp4Writer::encode_frame(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t duration) {
  H264Mp4State& s = *state_;
  if (duration == 0) return std::unexpected(std::string("a video frame must have a positive duration"));
  const std::size_t expected = static_cast<std::size_t>(s.source_width) * 4 * s.source_height;
  if (rgba.size() != expected)
    return std::unexpected(fmt::format("frame size mismatch ({} bytes, expected {})", rgba.size(), expected));
  if (s.source_width != s.width || s.source_height != s.height) {
    s.pad.resize(static_cast<std::size_t>(s.width) * 4 * s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) {
      std::uint8_t* row = s.pad.data() + static_cast<std::size_t>(y) * s.width * 4;
      std::uint32_t x = 0;
      if (y < s.source_height) {
        std::memcpy(row, rgba.data() + static_cast<std::size_t>(y) * s.source_width * 4,
                    static_cast<std::size_t>(s.source_width) * 4);
        x = s.source_width;
      }
      for (; x < s.width; ++x) std::memcpy(row + x * 4, "\0\0\0\xff", 4);
    }
    rgba = s.pad;
  }
  std::uint8_t* y = s.yuv.data();
  std::uint8_t* u = y + static_cast<std::size_t>(s.width) * s.height;
  std::uint8_t* v = u + static_cast<std::size_t>(s.width / 2) * (s.height / 2);
  // A frame equal to the one before (a held drawing) keeps the planes already converted.
  bool any_change = false, from_key = false;
  if (s.last_rgba.size() != rgba.size() || std::memcmp(s.last_rgba.data(), rgba.data(), rgba.size()) != 0) {
    rgba_to_i420(rgba, s.width, s.height, y, u, v, s.matrix);
    s.last_rgba.assign(rgba.begin(), rgba.end());
    if (s.x264) return s.encode_x264(y, duration);
    // Not while refinements come: what was refined shows finer than the key frame, and the
    // frame's unchanged macroblocks are given as the decoded picture, which only a prediction
    // from the frame before codes as skips.
    from_key = s.initialised && s.since_key >= 2 && s.refinements_lately == 0 &&
               s.frames_encoded % kH264KeyFrameInterval != 0 && s.nearer_the_key_frame(y);
    any_change = s.note_changes(y, false);
  } else if (s.x264) {
    return s.encode_x264(y, duration);
  } else {
    s.note_changes(y, true);
  }
  if (!s.initialised)
    if (auto i = s.initialise(); !i) return i;
  const bool key = s.frames_encoded % kH264KeyFrameInterval == 0;
  const std::uint8_t* source = y;
  bool refining = false;
  if (key) std::fill(s.refined.begin(), s.refined.end(), std::uint8_t{1});
  else source = s.planes_to_encode(y, any_change, refining);
  if (auto q = s.use_quantiser(key || refining ? s.fine_quantiser : s.quantiser); !q) return q;

  if (from_key && !key && !refining) s.predict_from_key_frame();
  SSourcePicture picture{};
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = static_cast<int>(s.width);
  picture.iPicHeight = static_cast<int>(s.height);
  picture.iStride[0] = static_cast<int>(s.width);
  picture.iStride[1] = picture.iStride[2] = static_cast<int>(s.width / 2);
  picture.pData[0] = const_cast<std::uint8_t*>(source);
  picture.pData[1] = const_cast<std::uint8_t*>(source + (u - y));
  picture.pData[2] = const_cast<std::uint8_t*>(source + (v - y));
  picture.uiTimeStamp = 0;
  SFrameBSInfo info{};
  int status = s.encoder->EncodeFrame(&picture, &info);
  // Fine grain at a fine quantiser can need more bits than the encoder holds for one frame:
  // the frame goes again coarser, as far as the coarsest quantiser there is.
  // The encoder is left uninitialised by such a failure: it starts again, the frame a key
  // frame, with the same parameter sets.
  while (status != 0 && s.current_quantiser < kCoarsestQuantiser) {
    s.encoder->Uninitialize();
    s.initialised = false;
    s.current_quantiser = std::min(kCoarsestQuantiser, s.current_quantiser + 6);
    s.params.sSpatialLayers[0].iDLayerQp = static_cast<int>(s.current_quantiser);
    if (auto i = s.initialise(); !i) return i;
    info = SFrameBSInfo{};
    status = s.encoder->EncodeFrame(&picture, &info);
  }
  if (status != 0) return std::unexpected(fmt::format("H.264 encode failed: status {}", status));
  const bool sync = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
  if (s.duration + duration < s.duration) return std::unexpected(std::string("video duration overflow"));

  ++s.frames_encoded;
  ++s.since_key;
  if (info.eFrameType == videoFrameTypeIDR) {
    ++s.key_frames_coded;
    s.key_yuv.assign(source, source + s.yuv.size());
    s.since_key = 1;
  }
  s.follow(info, info.eFrameType == videoFrameTypeIDR);

  // Annex B units become length-prefixed ones; the parameter sets go to the sample entry.
  s.sample.clear();
  for (int layer = 0; layer < std::min(info.iLayerNum, MAX_LAYER_NUM_OF_FRAME); ++layer) {
    const SLayerBSInfo& l = info.sLayerInfo[layer];
    const std::uint8_t* at = l.pBsBuf;
    for (int n = 0; n < l.iNalCount; ++n) {
      const std::uint8_t* unit = at;
      std::size_t length = static_cast<std::size_t>(l.pNalLengthInByte[n]);
      at += length;
      // Skip the start code (00 00 01 or 00 00 00 01) and trailing zero bytes.
      std::size_t skip = 0;
      while (skip + 2 < length && !(unit[skip] == 0 && unit[skip + 1] == 0 && unit[skip + 2] == 1)) ++skip;
      if (skip + 2 >= length) continue;
      unit += skip + 3;
      length -= skip + 3;
      while (length > 0 && unit[length - 1] == 0) --length;
      if (length == 0) continue;
      const int type = unit[0] & 0x1F;
      if (type == 7 || type == 8) {
        auto& stored = type == 7 ? s.sps : s.pps;
        if (stored.empty()) stored.assign(unit, unit + length);
        // The sample entry holds one of each: a stream that changed them would not play.
        else if (!std::equal(stored.begin(), stored.end(), unit, unit + length))
          return std::unexpected(std::string("H.264 encode failed: the encoder changed its parameter sets"));
        continue;
      }
      const auto n32 = static_cast<std::uint32_t>(length);
      s.sample.insert(s.sample.end(), {static_cast<std::uint8_t>(n32 >> 24), static_cast<std::uint8_t>(n32 >> 16),
                                       static_cast<std::uint8_t>(n32 >> 8), static_cast<std::uint8_t>(n32)});
      s.sample.insert(s.sample.end(), unit, unit + length);
    }
  }
  if (!s.header_written) {
    if (s.sps.size() < 4 || s.pps.empty())
      return std::unexpected(std::string("the encoder's first frame carried no SPS/PPS"));
    if (auto h = s.write_header(); !h) return h;
  }
  if (s.sample.empty()) return {};
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(s.sample.size())) < 0) {
    av_packet_free(&packet);
    return std::unexpected(std::string("could not write a video frame: out of memory"));
  }
  std::memcpy(packet->data, s.sample.data(), s.sample.size());
  packet->stream_index = s.stream->index;
  packet->pts = packet->dts = static_cast<std::int64_t>(s.duration);
  packet->duration = duration;
  if (sync) packet->flags |= AV_PKT_FLAG_KEY;
  // The muxer may have changed the stream's time base; packets are in ticks of 1/fps.
  av_packet_rescale_ts(packet, AVRational{1, static_cast<int>(s.fps)}, s.stream->time_base);
  const int r = av_interleaved_write_frame(s.format, packet);
  av_packet_free(&packet);
  if (r < 0) return std::unexpected(fmt::format("could not write a video frame: {}", s.io_error(r)));
  s.duration += duration;
  ++s.samples;
  return s.write_aac_until(static_cast<double>(s.duration) / s.fps);
}

std::expected<void, std::string> H264Mp4Writer::attach_aac_track(std::span<const float> samples,
                                                                 std::uint32_t sample_rate, std::uint16_t channels) {
  H264Mp4State& s = *state_;
  if (s.header_written || s.aac) return std::unexpected(std::string("the audio track must come before the first frame"));
  if (channels < 1 || channels > 2)
    return std::unexpected(fmt::format("This system cannot encode {} audio channels as AAC; mono and stereo can be", channels));
  static constexpr std::uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
  if (std::find(std::begin(kRates), std::end(kRates), sample_rate) == std::end(kRates))
    return std::unexpected(fmt::format("This system cannot encode audio at {} Hz as AAC", sample_rate));
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return std::unexpected(std::string("could not start the AAC encoder: no encoder"));
  s.aac = avcodec_alloc_context3(codec);
  s.audio_frame = av_frame_alloc();
  s.audio_packet = av_packet_alloc();
  if (!s.aac || !s.audio_frame || !s.audio_packet)
    return std::unexpected(std::string("could not start the AAC encoder: out of memory"));
  s.aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.aac->sample_rate = static_cast<int>(sample_rate);
  av_channel_layout_default(&s.aac->ch_layout, channels);
  s.aac->bit_rate = channels == 2 ? 128000 : 96000;
  s.aac->profile = FF_PROFILE_AAC_LOW;
  s.aac->time_base = AVRational{1, static_cast<int>(sample_rate)};
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = avcodec_open2(s.aac, codec, nullptr); r < 0)
    return std::unexpected(fmt::format("could not start the AAC encoder: {}", av_error_text(r)));
  s.audio_frame->format = AV_SAMPLE_FMT_FLTP;
  s.audio_frame->sample_rate = static_cast<int>(sample_rate);
  s.audio_frame->nb_samples = s.aac->frame_size > 0 ? s.aac->frame_size : 1024;
  av_channel_layout_copy(&s.audio_frame->ch_layout, &s.aac->ch_layout);
  if (const int r = av_frame_get_buffer(s.audio_frame, 0); r < 0)
    return std::unexpected(fmt::format("could not start the AAC encoder: {}", av_error_text(r)));
  s.audio_stream = avformat_new_stream(s.format, nullptr);
  if (!s.audio_stream) return std::unexpected(std::string("could not add the audio track: out of memory"));
  s.audio_stream->time_base = s.aac->time_base;
  if (const int r = avcodec_parameters_from_context(s.audio_stream->codecpar, s.aac); r < 0)
    return std::unexpected(fmt::format("could not add the audio track: {}", av_error_text(r)));
  s.audio.assign(samples.begin(), samples.end());
  s.audio_rate = sample_rate;
  s.audio_channels = channels;
  return {};
}

bool H264Mp4Writer::uses_x264() const { return state_->x264 != nullptr; }

std::expected<void, std::string> H264Mp4Writer::finish() {
  H264Mp4State& s = *state_;
  if (s.x264 && s.frames_encoded > 0) {
    // The pictures x264 still holds for its look-ahead.
    if (auto sent = s.x264->send(nullptr, 0); !sent) return sent;
    if (auto w = s.write_x264_pictures(); !w) return w;
  }
  if (s.samples == 0) return std::unexpected(std::string("no frames were encoded"));
  if (s.aac) {
    // The last partial block of sound up to the video's end, then what the encoder holds.
    const double end = static_cast<double>(s.duration) / s.fps;
    if (auto a = s.write_aac_until(end); !a) return a;
    const auto target = static_cast<std::uint64_t>(end * s.audio_rate);
    if (target > s.audio_sent) {
      const int size = static_cast<int>(target - s.audio_sent);
      av_frame_unref(s.audio_frame);
      s.audio_frame->format = AV_SAMPLE_FMT_FLTP;
      s.audio_frame->sample_rate = static_cast<int>(s.audio_rate);
      s.audio_frame->nb_samples = size;
      av_channel_layout_copy(&s.audio_frame->ch_layout, &s.aac->ch_layout);
      if (const int r = av_frame_get_buffer(s.audio_frame, 0); r < 0)
        return std::unexpected(fmt::format("could not encode the audio: {}", av_error_text(r)));
      s.audio_frame->pts = static_cast<std::int64_t>(s.audio_sent);
      const std::uint64_t have = s.audio.size() / s.audio_channels;
      for (int c = 0; c < s.audio_channels; ++c) {
        auto* plane = reinterpret_cast<float*>(s.audio_frame->data[c]);
        for (int i = 0; i < size; ++i) {
          const std::uint64_t at = s.audio_sent + static_cast<std::uint64_t>(i);
          plane[i] = at < have ? std::clamp(s.audio[at * s.audio_channels + static_cast<std::uint64_t>(c)], -1.0f, 1.0f) : 0.0f;
        }
      }
      if (const int r = avcodec_send_frame(s.aac, s.audio_frame); r < 0)
        return std::unexpected(fmt::format("could not encode the audio: {}", av_error_text(r)));
      s.audio_sent = target;
    }
    avcodec_send_frame(s.aac, nullptr);
    if (auto d = s.drain_aac(); !d) return d;
  }
  if (const int r = av_write_trailer(s.format); r < 0)
    return std::unexpected(fmt::format("could not finish the MP4 file: {}", s.io_error(r)));
  avio_flush(s.io);
  if (!s.sink.error.empty()) return std::unexpected(fmt::format("could not finish the MP4 file: {}", s.sink.error));
  return {};
}

// ============================================================================ the export

ExportWorkerResult encode_mp4(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control) {
  auto staging_path = animation_staging_path(spec.destination.path, "part");
  if (!staging_path) return ExportFailed{staging_path.error()};
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  auto staging = StagingFile::create(*staging_path);
  if (!staging) return ExportFailed{staging.error()};
  std::uint32_t written = 0;
  auto encode = [&]() -> std::expected<EncodeEnd, std::string> {
    auto writer = H264Mp4Writer::start(*staging, spec.width, spec.height, spec.fps, kAnimationVideoQuality,
                                       spec.video_encoder);
    if (!writer) return std::unexpected(writer.error());
    if (spec.audio && spec.audio->samples && !spec.audio->samples->empty())
      if (auto a = writer->attach_aac_track(*spec.audio->samples, spec.audio->sample_rate, spec.audio->channels); !a)
        return std::unexpected(a.error());
    while (auto frame = frames.recv()) {
      if (written >= expected)
        return std::unexpected(fmt::format("animation stream produced more than the expected {} frames", expected));
      if (auto e = writer->encode_frame(*frame, frames_covered(written, spec.frame_count, spec.step)); !e)
        return std::unexpected(e.error());
      ++written;
    }
    if (written < expected) return EncodeEnd::StreamEnded;
    if (auto f = writer->finish(); !f) return std::unexpected(f.error());
    return EncodeEnd::Complete;
  };
  auto outcome = encode();
  return finish_single_file_export(spec, std::move(*staging), std::move(outcome), control, written);
}

}  // namespace quoril
