// The exported sound: where the track's samples land in the range, the 16-bit WAV beside a
// PNG folder or an MP4, its limits and names, and a WAV that never half-exists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "io/animation/export_audio.h"
#include "export_support.h"
#include "files/staged_write.h"
#include "files/syscall_hooks.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

// A ramp: sample frame i holds i / 1000 on channel 0 and -(i / 1000) on channel 1.
ExportAudioSource ramp(std::uint32_t rate, std::uint16_t channels, std::uint64_t frames) {
  auto samples = std::make_shared<std::vector<float>>();
  // Values pass 1.0 after sample frame 1000, so tests that compare 16-bit output stay on the early
  // part, where nothing is clipped.
  for (std::uint64_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c) samples->push_back((c == 0 ? 1.0f : -1.0f) * float(i) / 1000.0f);
  ExportAudioSource s;
  s.samples = samples;
  s.sample_rate = rate;
  s.channels = channels;
  // Ten frames a second makes 100 sample frames per timeline frame at 1000 Hz. A test that exports
  // at another rate must set this to match.
  s.fps = 10;
  return s;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::int16_t pcm_at(const std::vector<std::uint8_t>& wav, std::size_t index) {
  // Skips the 44-byte header. The index counts single samples, not sample frames, so channel c of
  // frame f is at f * channels + c. The cast back to 16 bits restores the sign.
  return static_cast<std::int16_t>(wav[44 + index * 2] | (wav[45 + index * 2] << 8));
}

TEST(ExportAudioSpan, PlacesTheTrimmedSoundOnTheRange) {
  // 1,000 Hz mono, 2 s long, at 10 fps: 100 sample frames per timeline frame.
  ExportAudioSource s = ramp(1000, 1, 2000);
  s.start_frame = 3;      // the sound begins on frame 3…
  s.trim_start = 0.5f;    // …from half a second in…
  // This is cut from the end of the file, not a position in it; the two agree only because the
  // file is 2 s long. What remains is source frames 500 to 999, placed at 300 to 799 of the span.
  s.trim_end = 1.0f;      // …and stops at 1 s of the file.
  // Both ends of the range are included, so 0 to 9 is ten timeline frames or 1000 sample frames.
  auto span = plan_audio_export_span(s, 0, 9);
  ASSERT_TRUE(span) << span.error();
  EXPECT_EQ(span->frame_count, 1000u);
  EXPECT_EQ(span_sample(*span, 0, 0), 0.0f) << "silence before the start frame";
  EXPECT_EQ(span_sample(*span, 299, 0), 0.0f);
  EXPECT_FLOAT_EQ(span_sample(*span, 300, 0), 0.5f) << "frame 3 plays the trimmed start";
  EXPECT_FLOAT_EQ(span_sample(*span, 799, 0), 0.999f);
  EXPECT_EQ(span_sample(*span, 800, 0), 0.0f) << "silence after the trimmed end";

  // A range starting inside the sound; the gain applies (clamped to 2).
  s.volume = 5.0f;
  span = plan_audio_export_span(s, 5, 6);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->frame_count, 200u);
  // Frame 5 is two timeline frames into the sound: 500 trimmed + 200 = source frame 700, or 0.7.
  // With the gain the result is 1.4, so the span itself doesn't clip.
  EXPECT_FLOAT_EQ(span_sample(*span, 0, 0), 2.0f * 0.7f);

  // The sound is audible on frames 3 to 7, so a range ending on 3 just touches it, while ranges
  // ending on 2 or starting on 8 miss it.
  EXPECT_TRUE(audio_overlaps_range(s, 0, 3));
  EXPECT_FALSE(audio_overlaps_range(s, 0, 2)) << "the range ends before the sound starts";
  EXPECT_FALSE(audio_overlaps_range(s, 8, 9)) << "the range starts after the 5 audible frames";
  s.trim_end = 3.0f;
  EXPECT_FALSE(audio_overlaps_range(s, 0, 9)) << "a trim longer than the file leaves nothing";

  ExportAudioSource bad = ramp(1000, 1, 10);
  bad.trim_start = -1.0f;
  EXPECT_EQ(plan_audio_export_span(bad, 0, 1).error(), "The audio export range or sample format is invalid.");
  // A last frame before the first is refused too.
  EXPECT_FALSE(plan_audio_export_span(ramp(1000, 1, 10), 4, 3));
}

TEST(ExportAudioSpan, RenderStopsAtTheEndOfTheSound) {
  ExportAudioSource s = ramp(1000, 2, 300);
  s.start_frame = 1;
  auto span = plan_audio_export_span(s, 0, 99);
  ASSERT_TRUE(span);
  // The range is 10,000 sample frames long but the sound ends at 100 + 300, so only 400 are
  // rendered. The second argument limits the size: 10 is too small for them, and the call fails
  // instead of returning a shortened result.
  auto samples = render_audio_span(*span, 1'000'000);
  ASSERT_TRUE(samples) << samples.error();
  ASSERT_EQ(samples->size(), 400u * 2) << "100 frames of leading silence and the 300 of sound, not 10 s";
  EXPECT_EQ((*samples)[99 * 2], 0.0f);
  // Frame 101 is checked because frame 100 plays source frame 0, which is 0.0 and can't be told
  // from silence.
  EXPECT_FLOAT_EQ((*samples)[101 * 2], 0.001f);
  EXPECT_FLOAT_EQ((*samples)[101 * 2 + 1], -0.001f) << "stereo stays interleaved left, right";
  EXPECT_FALSE(render_audio_span(*span, 10));
}

TEST(WavSidecar, SamplesNamesAndLimits) {
  // The scale is 32767 on both sides, so -1.0 gives -32767. Half of it, 16383.5, rounds away from
  // zero, and values beyond 1.0 are clamped instead of wrapping.
  const std::pair<float, std::int16_t> kPcm[] = {{1.5f, 32767}, {1.0f, 32767}, {-1.0f, -32767},
                                                 {0.5f, 16384}, {-0.5f, -16384}, {0.0f, 0}};
  for (const auto& [value, pcm] : kPcm) EXPECT_EQ(wav_pcm16(value), pcm) << value;

  // Only the last extension is replaced, a name that is all leading dot gets the new one appended,
  // and a path without a file name falls back to a fixed one.
  const std::pair<const char*, const char*> kNames[] = {{"/x/walk.mp4", "walk.wav"},
                                                        {"/x/walk.final.mp4", "walk.final.wav"},
                                                        {"/x/.hidden", ".hidden.wav"},
                                                        {"/x/", "animation.wav"}};
  for (const auto& [destination, name] : kNames) EXPECT_EQ(wav_sidecar_name(destination), name) << destination;

  AudioExportSpan span;
  // The sample list stays empty: planning works from the counts alone, so the 4 GiB limit can be
  // tested without allocating that much.
  span.samples = std::make_shared<std::vector<float>>();
  span.sample_rate = 48000;
  span.channels = 1;
  // Adding the 36 header bytes gives 4,294,967,294, which still fits the 32-bit RIFF size. One
  // more mono frame adds 2 and passes the maximum of 4,294,967,295.
  span.frame_count = 2'147'483'629;  // 4,294,967,258 data bytes
  auto plan = plan_wav_sidecar(span, "/x/walk.mp4");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->path, fs::path("/x/walk.wav"));
  span.frame_count += 1;
  EXPECT_EQ(plan_wav_sidecar(span, "/x/walk.mp4").error(),
            "The WAV sidecar exceeds the RIFF 4 GiB limit. Export a shorter frame range.");
  span.channels = 2;
  // At 4 bytes a frame this is 4,294,967,256 of data and 4,294,967,292 with the header; the next
  // frame goes over.
  span.frame_count = 1'073'741'814;
  EXPECT_TRUE(plan_wav_sidecar(span, "/x/walk.mp4"));
  span.frame_count += 1;
  EXPECT_FALSE(plan_wav_sidecar(span, "/x/walk.mp4"));
  // The frame count is still over the limit here, so this message also shows that the channels are
  // checked before the size. At 40000 channels a sample frame takes 80,000 bytes, more than the
  // header's 16-bit field can hold.
  span.channels = 40000;
  EXPECT_EQ(plan_wav_sidecar(span, "/x/walk.mp4").error(), "The WAV channel count is unsupported.");
}

// A PNG folder gets its WAV beside it: the header a reader expects, the samples placed.
TEST(WavSidecar, PngSequenceExportWritesItsWavBesideTheFrames) {
  test::ScratchFolder dir;
  const fs::path out = dir.path() / "walk.png";
  AnimationExportSpec spec = test::spec_for(AnimationExportFormat::PngSequence, out, 16, 8, 4, 10);
  ExportAudioSource s = ramp(1000, 2, 250);
  s.start_frame = 1;
  auto span = plan_audio_export_span(s, 0, 3);
  ASSERT_TRUE(span);
  auto plan = plan_wav_sidecar(std::move(*span), out);
  ASSERT_TRUE(plan);
  spec.sidecar = std::move(*plan);
  const ExportWorkerResult result = test::run_export(std::move(spec), test::test_frames(16, 8, 4, false));
  const auto* written = std::get_if<AnimationWritten>(&result);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->sidecar_name, "walk.wav");
  EXPECT_EQ(test::folder_names(dir.path()),
            (std::vector<std::string>{"walk.timing.json", "walk.wav", "walk_0001.png", "walk_0002.png", "walk_0003.png",
                                      "walk_0004.png"}));
  const std::vector<std::uint8_t> wav = file_bytes(dir.path() / "walk.wav");
  // The WAV covers the whole range, 400 sample frames of two channels at two bytes each. Unlike a
  // rendered span, it is filled with silence after the sound, which ends at frame 350.
  ASSERT_EQ(wav.size(), 44u + 400 * 2 * 2);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(wav[22], 2) << "channels";
  EXPECT_EQ(wav[24] | (wav[25] << 8), 1000) << "rate";
  EXPECT_EQ(pcm_at(wav, 99 * 2), 0) << "silence before frame 1";
  // Frame 150 is 50 into the sound, so the left sample is 0.05 and the right one its negative.
  EXPECT_EQ(pcm_at(wav, 150 * 2), wav_pcm16(0.05f));
  EXPECT_EQ(pcm_at(wav, 150 * 2 + 1), wav_pcm16(-0.05f));
  EXPECT_EQ(pcm_at(wav, 399 * 2), 0) << "silence after the sound";
  if (test::have_program("ffprobe")) {
    const std::string facts = test::command_output(
        "ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,duration -of csv=p=0 '" +
        (dir.path() / "walk.wav").string() + "'");
    EXPECT_EQ(facts, "pcm_s16le,1000,2,0.400000\n");
  }
}

// Anything at the WAV's name stops the export before a frame is taken, and nothing is written;
// a cancel while the WAV is written leaves nothing either.
TEST(WavSidecar, OccupiedNameOrCancelLeavesNothing) {
  test::ScratchFolder dir;
  const fs::path out = dir.path() / "walk.mp4";
  ExportAudioSource s = ramp(1000, 1, 500);
  auto span = plan_audio_export_span(s, 0, 3);
  ASSERT_TRUE(span);
  auto plan = plan_wav_sidecar(*span, out);
  ASSERT_TRUE(plan);
  // A directory is enough to occupy the name, so the check can't be limited to regular files.
  fs::create_directory(dir.path() / "walk.wav");
  AnimationExportSpec spec = test::spec_for(AnimationExportFormat::Mp4, out, 16, 16, 4, 10);
  // Copied, not moved, because the same plan is staged again below.
  spec.sidecar = *plan;
  ExportWorkerResult result = test::run_export(spec, test::test_frames(16, 16, 4, false));
  ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
  EXPECT_EQ(std::get<ExportFailed>(result).message,
            "a file or directory already exists there; choose a different export name to keep it");
  EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"walk.wav"});
  // The name has to be free again, or the cancel below would be tested against an occupied one.
  fs::remove(dir.path() / "walk.wav");

  ExportControl control;
  control.cancelled = true;
  auto staged = stage_wav_sidecar(*plan, control);
  // A cancel is not an error: the call succeeds but holds no staged file.
  ASSERT_TRUE(staged);
  EXPECT_FALSE(staged->has_value());
  EXPECT_TRUE(test::folder_names(dir.path()).empty());
}

// A full disk stops the WAV before any frame is encoded; nothing is left behind.
TEST(WavSidecar, FullDiskFailsWithTheSystemText) {
  test::ScratchFolder dir;
  const fs::path out = dir.path() / "walk.png";
  AnimationExportSpec spec = test::spec_for(AnimationExportFormat::PngSequence, out, 16, 8, 4, 10);
  auto span = plan_audio_export_span(ramp(48000, 2, 48000), 0, 3);
  ASSERT_TRUE(span);
  spec.sidecar = *plan_wav_sidecar(std::move(*span), out);
  test::HookedSyscalls full;
  // Only writes fail; a return of 0 lets every other call through, so files can still be created
  // and must then be cleaned up.
  full.hook = [](test::Op op, std::string_view, int) { return op == test::Op::Write ? ENOSPC : 0; };
  ExportWorkerResult result = ExportStreamEnded{};
  {
    // The hook is removed at the end of this block, before the folder is listed. The result is
    // declared outside so it outlives the block.
    ScopedFileSyscalls installed(full);
    result = test::run_export(std::move(spec), test::test_frames(16, 8, 4, false));
  }
  ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
  const std::string& message = std::get<ExportFailed>(result).message;
  // Buffered output may not hit the error until the file is finished, so either step may report
  // it.
  EXPECT_TRUE(message.starts_with("could not write WAV samples: ") || message.starts_with("could not finish WAV"))
      << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_TRUE(test::folder_names(dir.path()).empty());
}

// An MP4 asked for a WAV: the movie has no audio stream, the WAV beside it the range's length.
TEST(WavSidecar, Mp4WithWavBesideIt) {
  if (!test::have_program("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
  test::ScratchFolder dir;
  const fs::path out = dir.path() / "walk.mp4";
  AnimationExportSpec spec = test::spec_for(AnimationExportFormat::Mp4, out, 32, 32, 6, 12);
  ExportAudioSource source = ramp(48000, 2, 48000);
  // Must match the export's 12 frames a second: six frames then last 0.5 s, or 24,000 sample
  // frames. At the helper's rate of 10 the WAV would run 0.6 s.
  source.fps = 12;
  auto span = plan_audio_export_span(source, 0, 5);
  ASSERT_TRUE(span);
  spec.sidecar = *plan_wav_sidecar(std::move(*span), out);
  const ExportWorkerResult result = test::run_export(std::move(spec), test::test_frames(32, 32, 6, false));
  ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result));
  const auto facts = test::probe(out);
  EXPECT_EQ(facts.at("streams"), "1");
  EXPECT_EQ(facts.at("video.nb_read_frames"), "6");
  EXPECT_EQ(test::command_output("ffprobe -v error -show_entries stream=duration -of csv=p=0 '" +
                                 (dir.path() / "walk.wav").string() + "'"),
            "0.500000\n");
}

}  // namespace
}  // namespace quoril
