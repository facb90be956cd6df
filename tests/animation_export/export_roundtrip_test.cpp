// Each format written through the real worker, then read back by FFmpeg's own tools: the
// codec, frame count, frame rate and duration, and the decoded pixels against the frames
// that were sent (exact for GIF's palette and APNG, within H.264's loss for MP4).
#include <gtest/gtest.h>

#include <array>

#include <fmt/format.h>
#include <gif_lib.h>
#include <wels/codec_api.h>

#include "io/animation/export_encoders.h"
#include "io/animation/h264_mp4.h"
#include "io/animation/h264_x264.h"
#include "io/animation/neuquant.h"
#include "io/timelapse/timelapse_segment.h"
#include "export_support.h"
#include "files/syscall_hooks.h"
#include "common/system_libraries/system_library.h"
#include "io/raster/sequence_timing.h"

namespace quoril {
namespace {

using F = AnimationExportFormat;
using test::ScratchFolder;

#define NEED_FFMPEG()                                                         \
  if (!test::have_program("ffprobe") || !test::have_program("ffmpeg")) \
  GTEST_SKIP() << "ffprobe/ffmpeg not installed"

// Both ways an MP4 is encoded: x264 where the system's libavcodec has it, and OpenH264.
constexpr H264Encoder kH264Encoders[] = {H264Encoder::X264WherePresent, H264Encoder::OpenH264};
const char* encoder_name(H264Encoder e) { return e == H264Encoder::OpenH264 ? "OpenH264" : "x264 where present"; }

// The profile x264's files have (its medium preset codes High); OpenH264's are Main.
std::string expected_profile(H264Encoder e) {
  if (e == H264Encoder::OpenH264) return "Main";
  return !load_system_libraries({SystemLibrary::Avcodec}) && x264_available() ? "High" : "Main";
}

// The presentation times of the video's frames, in ticks of its timescale, as ffprobe reads
// them (in the order they are shown).
std::vector<std::int64_t> frame_ticks(const std::filesystem::path& file) {
  const std::string text = test::command_output(fmt::format(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pts -of csv=p=0 '{}'", file.string()));
  std::vector<std::int64_t> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) out.push_back(std::atoll(text.substr(at, end - at).c_str()));
    at = end + 1;
  }
  return out;
}

TEST(AnimationExportRoundTrip, ContainerFactsAsFfprobeReadsThem) {
  NEED_FFMPEG();
  ScratchFolder dir;
  struct Case {
    F format;
    const char* name;
    std::uint32_t w, h, frames, fps, step;
    const char* codec;
    const char* rate;  // r_frame_rate
    std::uint32_t output_frames;
    double duration;  // seconds
    H264Encoder encoder = H264Encoder::X264WherePresent;
  };
  const Case cases[] = {
      {F::Gif, "a.gif", 40, 30, 10, 10, 1, "gif", "", 10, 1.0},
      {F::Apng, "a.png", 40, 30, 10, 12, 3, "apng", "", 4, -1},  // the APNG reader gives no duration
      {F::Mp4, "a.mp4", 64, 48, 24, 24, 1, "h264", "24/1", 24, 1.0},
      {F::Mp4, "odd.mp4", 63, 47, 9, 12, 2, "h264", "", 5, 9.0 / 12},
      {F::Mp4, "a-openh264.mp4", 64, 48, 24, 24, 1, "h264", "24/1", 24, 1.0, H264Encoder::OpenH264},
      {F::Mp4, "odd-openh264.mp4", 63, 47, 9, 12, 2, "h264", "", 5, 9.0 / 12, H264Encoder::OpenH264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    auto spec = test::spec_for(c.format, path, c.w, c.h, c.frames, c.fps, c.step);
    spec.video_encoder = c.encoder;
    if (c.format == F::Gif)
      for (const auto& f : test::test_frames(c.w, c.h, c.output_frames, true)) collect_palette_sample(f, 1, spec.colour_sample);
    const auto result = test::run_export(spec, test::test_frames(c.w, c.h, c.output_frames, c.format != F::Mp4));
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result)) << std::get<ExportFailed>(result).message;
    auto facts = test::probe(path);
    EXPECT_EQ(facts["video.codec_name"], c.codec);
    EXPECT_EQ(facts["video.nb_read_frames"], std::to_string(c.output_frames));
    EXPECT_EQ(facts["video.width"], std::to_string(c.w + (c.format == F::Mp4 ? c.w & 1 : 0)));
    if (*c.rate) {
      EXPECT_EQ(facts["video.r_frame_rate"], c.rate);
    }
    if (c.duration >= 0) {
      EXPECT_NEAR(std::atof(facts["format.duration"].c_str()), c.duration, 0.011) << facts["format.duration"];
    }
    EXPECT_EQ(facts["streams"], "1");  // no audio track was asked for
    if (c.format == F::Mp4) {
      // 4:2:0 in limited range from the first tick, each frame shown for the timeline
      // frames it covers (the last of a range cut by the step for fewer).
      EXPECT_EQ(facts["video.profile"], expected_profile(c.encoder));
      EXPECT_EQ(facts["video.pix_fmt"], "yuv420p");
      EXPECT_EQ(facts["video.color_range"], "tv");
      EXPECT_EQ(std::atof(facts["video.start_time"].c_str()), 0.0) << facts["video.start_time"];
      std::vector<std::int64_t> ticks;
      for (std::uint32_t k = 0, at = 0; k < c.output_frames; at += frames_covered(k++, c.frames, c.step)) ticks.push_back(at);
      EXPECT_EQ(frame_ticks(path), ticks);
    }
    EXPECT_EQ(test::folder_names(dir.path()).size(), static_cast<std::size_t>(&c - cases + 1)) << "no staging left";
  }
}

TEST(AnimationExportRoundTrip, DecodedPixelsMatchTheRenderedFrames) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t w = 48, h = 32, n = 6;
  const auto frames = test::test_frames(w, h, n, true);

  // APNG: lossless, delta rectangles composed back into whole frames.
  ASSERT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(test::spec_for(F::Apng, dir / "x.png", w, h, n, 12), frames)));
  EXPECT_EQ(test::decode_frames(dir / "x.png", w, h), frames);

  // H.264 at the export quality, by either encoder: the decoded pictures are within 40 dB of
  // the pictures the encoder was given (the colour conversion's own rounding is not the
  // encoder's loss), each in its place.
  constexpr std::uint32_t vw = 160, vh = 96;
  auto video = test::test_frames(vw, vh, 12, false);
  video[5] = video[4];  // a held frame, then one that moves on again
  for (const H264Encoder encoder : kH264Encoders) {
    SCOPED_TRACE(encoder_name(encoder));
    std::filesystem::remove(dir / "x.mp4");
    auto spec = test::spec_for(F::Mp4, dir / "x.mp4", vw, vh, 12, 24);
    spec.video_encoder = encoder;
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(spec, video)));
    const auto decoded = test::decode_frames(dir / "x.mp4", vw, vh, true);
    ASSERT_EQ(decoded.size(), video.size());
    std::vector<std::uint8_t> yuv(vw * vh * 3 / 2);
    for (std::size_t k = 0; k < video.size(); ++k) {
      rgba_to_i420(video[k], vw, vh, yuv.data(), yuv.data() + vw * vh, yuv.data() + vw * vh * 5 / 4);
      EXPECT_GE(test::psnr(yuv, decoded[k]), 40.0) << "frame " << k;
    }
  }
}

// A grainy background with a flat patch of colour over it (none at a negative `patch_x`),
// as the MP4 tests below move it about: 192 x 128, the patch 48 wide from row 40.
constexpr std::uint32_t kPatchW = 192, kPatchH = 128, kPatchSide = 48, kPatchTop = 40;

std::vector<std::uint8_t> patch_frame(int patch_x) {
  std::vector<std::uint8_t> f(std::size_t{kPatchW} * kPatchH * 4);
  for (std::uint32_t y = 0; y < kPatchH; ++y)
    for (std::uint32_t x = 0; x < kPatchW; ++x) {
      std::uint8_t* p = &f[(std::size_t{y} * kPatchW + x) * 4];
      const std::uint32_t grain = (x * 2654435761u ^ y * 40503u) * 2246822519u >> 24;
      const bool patch = patch_x >= 0 && x >= std::uint32_t(patch_x) && x < patch_x + kPatchSide && y >= kPatchTop &&
                         y < kPatchTop + kPatchSide;
      p[0] = patch ? 40 : std::uint8_t(90 + grain / 3);
      p[1] = patch ? 60 : std::uint8_t(120 + (grain * 7 & 63));
      p[2] = patch ? 200 : std::uint8_t(70 + (grain >> 2));
      p[3] = 255;
    }
  return f;
}

// The frames exported to MP4 through OpenH264 (whose refinement of what stands still the
// tests below check; x264 looks ahead for that itself) and decoded again, each checked to
// show the picture it was given; the sources (as the encoder's planes) and the decoded planes.
struct DecodedPatchVideo {
  std::vector<std::vector<std::uint8_t>> sources, decoded;
};
DecodedPatchVideo export_and_decode(const std::filesystem::path& file, const std::vector<std::vector<std::uint8_t>>& video) {
  constexpr std::uint32_t w = kPatchW, h = kPatchH;
  DecodedPatchVideo out;
  auto spec = test::spec_for(F::Mp4, file, w, h, std::uint32_t(video.size()), 12);
  spec.video_encoder = H264Encoder::OpenH264;
  EXPECT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(spec, video)));
  out.decoded = test::decode_frames(file, w, h, true);
  EXPECT_EQ(out.decoded.size(), video.size());
  if (out.decoded.size() != video.size()) return {};
  for (const auto& frame : video) {
    std::vector<std::uint8_t> yuv(std::size_t{w} * h * 3 / 2);
    rgba_to_i420(frame, w, h, yuv.data(), yuv.data() + w * h, yuv.data() + w * h * 5 / 4);
    EXPECT_GE(test::psnr(yuv, out.decoded[out.sources.size()]), 30.0) << "frame " << out.sources.size();
    out.sources.push_back(std::move(yuv));
  }
  return out;
}

// The MP4's pictures as the program's own reader decodes them (the timelapse's, through
// OpenH264), as I420 planes; empty when a frame does not decode.
std::vector<std::vector<std::uint8_t>> own_decode(const std::filesystem::path& file) {
  std::vector<std::vector<std::uint8_t>> frames;
  auto segment = open_timelapse_segment(file);
  if (!segment || load_system_libraries({SystemLibrary::OpenH264})) return {};
  ISVCDecoder* decoder = nullptr;
  SDecodingParam param{};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  if (WelsCreateDecoder(&decoder) != 0 || !decoder) return {};
  if (decoder->Initialize(&param) != 0) {
    WelsDestroyDecoder(decoder);
    return {};
  }
  int concealment = 0;
  decoder->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
  bool first = true, failed = false;
  while (!failed) {
    auto sample = read_next_segment_sample(*segment);
    if (!sample || !*sample) break;
    auto stream = avcc_to_annex_b(*segment, (*sample)->bytes, first);
    first = false;
    unsigned char* planes[3] = {};
    SBufferInfo info{};
    if (!stream || decoder->DecodeFrameNoDelay(stream->data(), int(stream->size()), planes, &info) != dsErrorFree) {
      failed = true;
      break;
    }
    // As the timelapse's re-encode takes a picture the decoder still holds.
    if (info.iBufferStatus != 1) {
      int remaining = 0;
      decoder->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
      if (remaining != 0) {
        info = SBufferInfo{};
        decoder->FlushFrame(planes, &info);
      }
      if (info.iBufferStatus != 1) continue;
    }
    const int w = info.UsrData.sSystemBuffer.iWidth, h = info.UsrData.sSystemBuffer.iHeight;
    std::vector<std::uint8_t> yuv;
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p ? h / 2 : h); ++y) {
        const unsigned char* row = planes[p] + y * info.UsrData.sSystemBuffer.iStride[p ? 1 : 0];
        yuv.insert(yuv.end(), row, row + (p ? w / 2 : w));
      }
    frames.push_back(std::move(yuv));
  }
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
  return failed ? std::vector<std::vector<std::uint8_t>>{} : frames;
}

// The luma of the patch's place from column `x`.
std::vector<std::uint8_t> patch_place(const std::vector<std::uint8_t>& planes, std::uint32_t x) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = kPatchTop; y < kPatchTop + kPatchSide; ++y)
    out.insert(out.end(), planes.begin() + y * kPatchW + x, planes.begin() + y * kPatchW + x + kPatchSide);
  return out;
}

// A drawing on twos over a still, grainy background: the background a moving patch uncovers
// is coded again, more finely, on the first frame without change after it has stood still
// for a drawing, so at the end it is closer to the source than on the frame that uncovered
// it; every frame still shows the picture it was given.
TEST(AnimationExportRoundTrip, WhatStaysStillIsRefinedOnAFrameWithoutChange) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t n = 16;
  std::vector<std::vector<std::uint8_t>> video;
  for (std::uint32_t k = 0; k < n; ++k) video.push_back(patch_frame(int(std::min<std::uint32_t>(k / 2, 3) * kPatchSide)));
  const auto [sources, decoded] = export_and_decode(dir / "still.mp4", video);
  ASSERT_EQ(decoded.size(), n);
  // The patch's first place, uncovered on frame 2; still from frame 6.
  const double when_uncovered = test::psnr(patch_place(sources[2], 0), patch_place(decoded[2], 0));
  const double at_the_end = test::psnr(patch_place(sources[n - 1], 0), patch_place(decoded[n - 1], 0));
  EXPECT_GE(at_the_end, when_uncovered + 3.0) << when_uncovered << " dB when uncovered";
}

// A patch of colour comes over a grainy background just after a key frame and moves off
// again: the background it uncovers is what the key frame showed, and comes back as finely
// as the key frame coded it, not coded anew from the frame before. The same after the next
// key frame (240 frames on); the program's own reader decodes every frame as FFmpeg does.
TEST(AnimationExportRoundTrip, WhatTheKeyFrameShowedComesBackAsFinelyAsItWasCoded) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t second_key = 240, first_place = 16, second_place = 128;
  // After each key frame: the patch over its first place for two frames, then at its second.
  std::vector<std::vector<std::uint8_t>> video;
  for (std::uint32_t k = 0; k < second_key + 5; ++k) {
    const std::uint32_t since_key = k >= second_key ? k - second_key : k;
    video.push_back(patch_frame(k == 0 ? -1 : since_key == 1 || since_key == 2 ? int(first_place) : int(second_place)));
  }
  const auto [sources, decoded] = export_and_decode(dir / "back.mp4", video);
  ASSERT_EQ(decoded.size(), video.size());
  // The program's own reader shows the same pictures as FFmpeg's.
  EXPECT_TRUE(own_decode(dir / "back.mp4") == decoded);
  for (const std::uint32_t key : {0u, second_key}) {
    const double at_key = test::psnr(patch_place(sources[key], first_place), patch_place(decoded[key], first_place));
    const double uncovered =
        test::psnr(patch_place(sources[key + 3], first_place), patch_place(decoded[key + 3], first_place));
    EXPECT_GE(uncovered, at_key - 1.0) << "key frame " << key << ": " << at_key << " dB there";
  }
}

// Noise at the fine quantiser of a key frame needs more bits than the encoder holds for a
// frame: the frame is coded coarser rather than the export failing.
TEST(AnimationExportRoundTrip, FramesOfNoiseAreWrittenWhateverTheirBits) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t w = 320, h = 240, n = 4;
  std::vector<std::vector<std::uint8_t>> video;
  std::uint32_t seed = 67;
  for (std::uint32_t k = 0; k < n; ++k) {
    std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < f.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      f[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24);
    }
    video.push_back(std::move(f));
  }
  for (const H264Encoder encoder : kH264Encoders) {
    SCOPED_TRACE(encoder_name(encoder));
    std::filesystem::remove(dir / "noise.mp4");
    auto spec = test::spec_for(F::Mp4, dir / "noise.mp4", w, h, n, 12);
    spec.video_encoder = encoder;
    const auto result = test::run_export(spec, video);
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result));
    EXPECT_EQ(test::decode_frames(dir / "noise.mp4", w, h, true).size(), n);
  }
}

// A GIF stores over the first frame only the rectangle of each frame that changed, its
// unchanged pixels inside transparent so the frame before shows through, and a frame of
// holes over pixels the frame before showed comes after a disposal of that one to the page:
// ffmpeg composes every frame back to the picture sent (exactly with the animation's own
// colours, else the diffusion's palette colours, where an unchanged pixel shows what it
// showed before). Over a painted background of many colours a square moves; frame 3 repeats
// frame 2; a hole opens on frames 5 and 6.
TEST(AnimationExportRoundTrip, AGifStoresWhatChangedOverTheFrameBefore) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t w = 64, h = 48, n = 8;
  using Frames = std::vector<std::vector<std::uint8_t>>;
  const auto make = [&](bool few) {
    Frames frames(n, std::vector<std::uint8_t>(w * h * 4));
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t at = 4 * (k == 3 ? 2 : k);  // the square's left edge
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint8_t* p = frames[k].data() + (y * w + x) * 4;
          if (few) {
            p[0] = std::uint8_t(x / 8 * 30), p[1] = std::uint8_t(y / 8 * 40), p[2] = 90;
          } else {
            p[0] = std::uint8_t(40 + 3 * x), p[1] = std::uint8_t(30 + 4 * y), p[2] = std::uint8_t((x * y) % 97 + 80);
          }
          p[3] = 255;
          if (x >= at && x < at + 8 && y >= 10 && y < 18) p[0] = 250, p[1] = 240, p[2] = 20;
          if ((k == 5 || k == 6) && x >= 50 && y >= 36) p[3] = 0;
        }
    }
    return frames;
  };
  for (const bool few : {true, false}) {
    SCOPED_TRACE(few ? "the animation's own colours" : "diffused");
    const Frames frames = make(few);
    const auto path = dir / (few ? "few.gif" : "many.gif");
    auto spec = test::spec_for(F::Gif, path, w, h, n, 12);
    for (const auto& f : frames) collect_palette_sample(f, 1, spec.colour_sample);
    if (few) {
      spec.colour_count.emplace();
      for (const auto& f : frames) spec.colour_count->add(f);
    }
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(spec, frames)));
    const auto decoded = test::decode_frames(path, w, h);
    ASSERT_EQ(decoded.size(), n);

    const NeuQuant quant = learn_gif_palette(spec.colour_sample);
    std::vector<float> rows;
    std::vector<std::uint8_t> first;
    dither_gif_frame(quant, frames[0], w, h, rows, first);
    double first_db = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      double error = 0;
      for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::uint8_t* want = frames[k].data() + i * 4;
        const std::uint8_t* got = decoded[k].data() + i * 4;
        ASSERT_EQ(got[3], want[3] < 128 ? 0 : 255) << "frame " << k << " pixel " << i;
        if (want[3] < 128) continue;
        if (few) {
          ASSERT_TRUE(std::equal(want, want + 4, got)) << "frame " << k << " pixel " << i;
          continue;
        }
        for (int c = 0; c < 3; ++c) error += (double(want[c]) - got[c]) * (double(want[c]) - got[c]);
        if (k == 0) {
          const auto c = quant.colour(first[i]);
          ASSERT_TRUE(std::equal(c.begin(), c.end(), got)) << "pixel " << i << " is the diffusion's";
        }
        // Frame 5's hole clears the frame before around it; elsewhere an unchanged pixel stays.
        const std::uint8_t* before = k > 0 ? frames[k - 1].data() + i * 4 : nullptr;
        if (k > 0 && k != 5 && std::equal(before, before + 4, want))
          ASSERT_TRUE(std::equal(got, got + 4, decoded[k - 1].data() + i * 4)) << "frame " << k << " pixel " << i;
      }
      // Keeping what a pixel showed costs no closeness: each frame is as near the picture as
      // the first, diffused whole.
      const double db = 10.0 * std::log10(255.0 * 255.0 * 3 * w * h / std::max(error, 1.0));
      if (k == 0) first_db = db;
      if (!few) EXPECT_GT(db, std::max(first_db - 0.5, 24.0)) << "frame " << k;
    }

    // The file as written: the first frame whole, then the rectangles of what changed (one
    // pixel for the repeated frame), each delay as the timing gives it, looping forever.
    int error = 0;
    GifFileType* read = DGifOpenFileName(path.c_str(), &error);
    ASSERT_TRUE(read && DGifSlurp(read) == GIF_OK);
    ASSERT_EQ(read->ImageCount, int(n));
    bool loops = false;
    for (int b = 0; b + 1 < read->SavedImages[0].ExtensionBlockCount; ++b) {
      const ExtensionBlock& app = read->SavedImages[0].ExtensionBlocks[b];
      const ExtensionBlock& data = read->SavedImages[0].ExtensionBlocks[b + 1];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0")
        loops = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
    }
    EXPECT_TRUE(loops) << "a NETSCAPE2.0 block with a loop count of 0";
    for (int k = 0; k < read->ImageCount; ++k) {
      SCOPED_TRACE(fmt::format("frame {}", k));
      const GifImageDesc& d = read->SavedImages[k].ImageDesc;
      GraphicsControlBlock gcb{};
      ASSERT_EQ(DGifSavedExtensionToGCB(read, k, &gcb), GIF_OK);
      EXPECT_EQ(gcb.DelayTime, *gif_frame_delay(std::uint64_t(k), n, 12, 1));
      // Frame 4 goes back to the page before frame 5's hole; every other frame stays.
      EXPECT_EQ(gcb.DisposalMode, k == 4 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT);
      EXPECT_NE(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
      const int area = d.Width * d.Height;
      if (k == 0) {
        EXPECT_EQ(area, int(w * h));
      } else if (k == 3) {
        EXPECT_EQ(area, 1);
      } else if (k != 4 && k != 5 && k != 7) {
        EXPECT_LE(area, 12 * 8) << "the square's old and new place";
      }
    }
    DGifCloseFile(read, &error);
  }
}

// A frame, or a whole animation, of 256 colours or fewer comes back from the GIF with exactly
// its colours, every pixel (no diffusion onto a learnt palette): 27 colours over six frames
// with a transparent patch share one palette; frames of 200 colours each, 600 in all, each
// carry their own. A transparent pixel takes an entry, so 256 opaque colours and a hole do
// not fit one palette and go to the learnt one.
TEST(AnimationExportRoundTrip, AGifOfFewColoursHoldsEveryPixelExactly) {
  NEED_FFMPEG();
  ScratchFolder dir;
  constexpr std::uint32_t w = 40, h = 30, n = 6;
  using Frames = std::vector<std::vector<std::uint8_t>>;
  const auto frames_of = [&](auto colour_at) {
    Frames frames(n, std::vector<std::uint8_t>(w * h * 4));
    for (std::uint32_t k = 0; k < n; ++k)
      for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::array<std::uint8_t, 4> c = colour_at(k, i % w, i / w);
        std::copy(c.begin(), c.end(), frames[k].begin() + i * 4);
      }
    return frames;
  };
  const std::uint8_t level[] = {0, 128, 255};
  const Frames few = frames_of([&](std::uint32_t k, std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    if (k % 2 == 1 && x < 6 && y < 6) return {0, 0, 0, 0};
    const std::uint32_t c = (x / 3 + y / 2 * 5 + k * 7) % 27;
    return {level[c % 3], level[c / 3 % 3], level[c / 9], 255};
  });
  const Frames many = frames_of([&](std::uint32_t k, std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    const std::uint32_t c = (y * w + x) % 200;
    return {std::uint8_t(c), std::uint8_t(k * 40), std::uint8_t(255 - c), 255};
  });
  const Frames full = frames_of([&](std::uint32_t k, std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    if (k == 0 && x == 0 && y == 0) return {0, 0, 0, 0};
    const std::uint32_t c = (y * w + x) % 256;
    return {std::uint8_t(c), std::uint8_t(c * 3), std::uint8_t(c * 7), 255};
  });
  struct Case {
    const char* what;
    const Frames& frames;
    bool exact;
  };
  for (const Case& c : {Case{"27 colours", few, true}, Case{"200 colours a frame", many, true},
                        Case{"256 colours and a hole", full, false}}) {
    auto gif = test::spec_for(F::Gif, dir / "few.gif", w, h, n, 10);
    gif.colour_count.emplace();
    for (const auto& f : c.frames) {
      collect_palette_sample(f, 1, gif.colour_sample);
      gif.colour_count->add(f);
    }
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(gif, c.frames))) << c.what;
    const auto decoded = test::decode_frames(dir / "few.gif", w, h);
    ASSERT_EQ(decoded.size(), n) << c.what;
    std::size_t off = 0;
    for (std::uint32_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < w * h * 4; i += 4) {
        const std::uint8_t* want = c.frames[k].data() + i;
        const std::uint8_t* got = decoded[k].data() + i;
        if (want[3] == 0) {
          EXPECT_EQ(got[3], 0) << c.what << ": frame " << k << " pixel " << i / 4;
          continue;
        }
        if (!std::equal(want, want + 4, got)) ++off;
      }
    if (c.exact) EXPECT_EQ(off, 0u) << c.what << ": pixels off";
    else EXPECT_GT(off, 0u) << c.what << ": a palette of 256 colours cannot also hold the hole";
    // One palette for colours the whole animation shares, one a frame where they do not.
    int error = 0;
    GifFileType* read = DGifOpenFileName((dir / "few.gif").c_str(), &error);
    ASSERT_TRUE(read && DGifSlurp(read) == GIF_OK) << c.what;
    int local_maps = 0;
    for (int k = 0; k < read->ImageCount; ++k) local_maps += read->SavedImages[k].ImageDesc.ColorMap != nullptr;
    DGifCloseFile(read, &error);
    if (&c.frames == &few) EXPECT_EQ(local_maps, 0) << c.what;
    if (&c.frames == &many) EXPECT_EQ(local_maps, int(n)) << c.what;
  }
}

// The MP4's colour description: an HD picture is converted with BT.709 and says so, a smaller
// one with BT.601 (SMPTE 170M) and says so; both limited range. The decoded planes match the
// conversion the writer names.
TEST(AnimationExportRoundTrip, Mp4SaysWhichColoursItHolds) {
  NEED_FFMPEG();
  ScratchFolder dir;
  struct Case {
    std::uint32_t w, h;
    const char* matrix;
    YuvMatrix yuv;
  };
  for (const H264Encoder encoder : kH264Encoders)
  for (const Case c : {Case{160, 96, "smpte170m", YuvMatrix::Bt601}, Case{1280, 720, "bt709", YuvMatrix::Bt709}}) {
    SCOPED_TRACE(fmt::format("{}, {}", c.matrix, encoder_name(encoder)));
    EXPECT_EQ(h264_matrix_for(c.w, c.h), c.yuv);
    const auto video = test::test_frames(c.w, c.h, 4, false);
    const auto path = dir / fmt::format("{}-{}.mp4", c.matrix, int(encoder));
    auto spec = test::spec_for(F::Mp4, path, c.w, c.h, 4, 24);
    spec.video_encoder = encoder;
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(test::run_export(spec, video)));
    const auto p = test::probe(path);
    EXPECT_EQ(p.at("video.color_space"), c.matrix);
    EXPECT_EQ(p.at("video.color_primaries"), c.matrix);
    EXPECT_EQ(p.at("video.color_transfer"), c.matrix);
    EXPECT_EQ(p.at("video.color_range"), "tv");
    const auto decoded = test::decode_frames(path, c.w, c.h, true);
    ASSERT_EQ(decoded.size(), video.size());
    std::vector<std::uint8_t> yuv(std::size_t{c.w} * c.h * 3 / 2);
    rgba_to_i420(video[0], c.w, c.h, yuv.data(), yuv.data() + c.w * c.h, yuv.data() + c.w * c.h * 5 / 4, c.yuv);
    EXPECT_GE(test::psnr(yuv, decoded[0]), 40.0);
  }
}

// Each plane's code is the nearest to the BT.709 limited-range value of the colour (a 2 x 2
// block of it): no code is cut down by truncation.
TEST(AnimationExportRoundTrip, Bt709CodesAreTheNearestToTheMatrixValues) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  for (const std::array<int, 3> c : {std::array{128, 128, 128}, std::array{255, 255, 255}, std::array{0, 0, 0},
                                     std::array{200, 30, 90}, std::array{17, 230, 140}, std::array{64, 64, 250}}) {
    SCOPED_TRACE(::testing::PrintToString(c));
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255});
    std::uint8_t y[4], u = 0, v = 0;
    rgba_to_i420(rgba, 2, 2, y, &u, &v, YuvMatrix::Bt709);
    const double luma = kr * c[0] + kg * c[1] + kb * c[2];
    EXPECT_NEAR(y[0], 16.0 + luma * 219.0 / 255.0, 0.501);
    EXPECT_NEAR(u, 128.0 + (c[2] - luma) / (2.0 * (1.0 - kb)) * 224.0 / 255.0, 0.501);
    EXPECT_NEAR(v, 128.0 + (c[0] - luma) / (2.0 * (1.0 - kr)) * 224.0 / 255.0, 0.501);
  }
}

// An MP4 with sound: the AAC track lasts as long as the video (the sound is cut at the
// video's end, or padded with silence when shorter), and the video is unchanged.
TEST(AnimationExportRoundTrip, Mp4CarriesTheSoundAsAac) {
  NEED_FFMPEG();
  ScratchFolder dir;
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    double seconds;  // of sound given
  };
  for (const Case c : {Case{44100, 2, 3.0}, Case{48000, 1, 0.4}}) {
    SCOPED_TRACE(c.channels);
    auto spec = test::spec_for(F::Mp4, dir / "sound.mp4", 64, 48, 24, 24);
    auto samples = std::make_shared<std::vector<float>>();
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(c.seconds * c.rate); ++i)
      for (int ch = 0; ch < c.channels; ++ch) samples->push_back(0.5f * std::sin(i * 0.06f));
    spec.audio = ExportAudio{samples, c.rate, c.channels};
    const auto result = test::run_export(spec, test::test_frames(64, 48, 24, false));
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result)) << std::get<ExportFailed>(result).message;
    auto facts = test::probe(dir / "sound.mp4");
    EXPECT_EQ(facts["streams"], "2");
    EXPECT_EQ(facts["audio.codec_name"], "aac");
    EXPECT_EQ(facts["video.nb_read_frames"], "24");
    EXPECT_NEAR(std::atof(facts["format.duration"].c_str()), 1.0, 0.05);
    const std::string audio_seconds = test::command_output(
        "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 '" + (dir / "sound.mp4").string() + "'");
    EXPECT_NEAR(std::atof(audio_seconds.c_str()), 1.0, 0.05);
    std::filesystem::remove(dir / "sound.mp4");
  }
  // Five channels are refused in words, before anything is written.
  auto spec = test::spec_for(F::Mp4, dir / "five.mp4", 64, 48, 2, 24);
  spec.audio = ExportAudio{std::make_shared<std::vector<float>>(100, 0.0f), 44100, 5};
  const auto result = test::run_export(spec, test::test_frames(64, 48, 2, false));
  ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
  EXPECT_NE(std::get<ExportFailed>(result).message.find("5 audio channels"), std::string::npos);
  EXPECT_TRUE(test::folder_names(dir.path()).empty());
}

// The longest timeline exports whole: 10,000 GIF frames whose delays add up to the running
// time (one frame per 10 fps tick is 10 cs).
TEST(AnimationExportRoundTrip, TenThousandFrames) {
  ScratchFolder dir;
  constexpr std::uint32_t n = 10000;
  auto spec = test::spec_for(F::Gif, dir / "long.gif", 4, 4, n, 10);
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t k = 0; k < n; ++k) frames.push_back(std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(k)));
  for (auto& f : frames)
    for (std::size_t i = 3; i < f.size(); i += 4) f[i] = 255;
  collect_palette_sample(frames.front(), 1, spec.colour_sample);
  const auto result = test::run_export(spec, std::move(frames));
  ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result)) << std::get<ExportFailed>(result).message;
  EXPECT_EQ(std::get<AnimationWritten>(result).frames, n);
  if (!test::have_program("ffprobe"))
    GTEST_SKIP() << "ffprobe not installed: the 10,000 frames were written but their count and running time not read back";
  auto facts = test::probe(dir / "long.gif");
  EXPECT_EQ(facts["video.nb_read_frames"], "10000");
  EXPECT_NEAR(std::atof(facts["format.duration"].c_str()), 1000.0, 0.05);
}

TEST(AnimationExportRoundTrip, PngFolderWithTimingFile) {
  ScratchFolder dir;
  // An older, longer family of the same name and an unrelated file.
  for (int i = 1; i <= 5; ++i) test::write_text(dir / fmt::format("walk_{:04}.png", i), "old");
  test::write_text(dir / "walk_001.png", "not ours: three digits");
  constexpr std::uint32_t w = 8, h = 6;
  auto spec = test::spec_for(F::PngSequence, dir / "walk.png", w, h, 5, 12, 2);
  spec.first_frame = 10;
  const auto frames = test::test_frames(w, h, 3, true);
  const auto result = test::run_export(spec, frames);
  ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result)) << std::get<ExportFailed>(result).message;
  EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"walk.timing.json", "walk_0001.png",
                                                                      "walk_0002.png", "walk_0003.png",
                                                                      "walk_001.png"}));
  const std::string json = test::read_text(dir / "walk.timing.json");
  auto timing = read_sequence_timing(test::bytes_of(json));
  ASSERT_TRUE(timing) << timing.error();
  EXPECT_EQ(timing->holds, (std::vector<std::uint32_t>{2, 2, 1}));
  EXPECT_EQ(timing->frames_per_second, 12u);
  EXPECT_NE(json.back(), '\n');
  if (test::have_program("ffmpeg")) {
    EXPECT_EQ(test::decode_frames(dir / "walk_0002.png", w, h).at(0), frames[1]);
  }
}

}  // namespace
}  // namespace quoril
