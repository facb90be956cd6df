// Timelapse recording and export: the size rule, segment files recorded through the real
// encoder thread, the bounded segment reader against damaged files, the export's copy, join
// and re-encode checked with FFmpeg's own tools, and the segments' trip through a document.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <expected>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "io/timelapse/timelapse_export.h"
#include "io/timelapse/timelapse_recorder.h"
#include "io/timelapse/timelapse_segment.h"
#include "animation_export/export_support.h"
#include "files/syscall_hooks.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

#define NEED_FFPROBE() \
  if (!test::have_program("ffprobe")) GTEST_SKIP() << "ffprobe not installed"

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A finished recording of `frames` frames per segment, at w x h.
TimelapseRecorder record(const fs::path& folder, std::uint32_t w, std::uint32_t h,
                         std::initializer_list<std::uint32_t> frames_per_segment) {
  TimelapseRecorder r;
  std::uint32_t index = 0;
  for (const std::uint32_t frames : frames_per_segment) {
    EXPECT_TRUE(start_timelapse_segment(r, w, h, folder));
    for (std::uint32_t i = 0; i < frames; ++i) {
      // The channel holds 8 frames: wait for room as a slow painter would.
      auto frame = test::test_frame(w, h, index++, false);
      while (!send_timelapse_frame(r, frame)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(finish_timelapse_segment(r));
  }
  return r;
}

TEST(TimelapseRecording, VideoSizeFollowsTheLongAndShortEdgeLimits) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t choice;
    std::uint32_t vw, vh;
  } cases[] = {
      {5000, 3000, 0, 3600, 2160}, {5000, 3000, 2, 1280, 768},  {5000, 3000, 1, 1920, 1152},
      {8000, 100, 2, 1280, 16},    {2500, 2400, 0, 2250, 2160}, {3000, 3000, 0, 2160, 2160},
      {1001, 701, 0, 1001, 701},   {8000, 2000, 0, 3840, 960},
  };
  for (const Case& c : cases) {
    const auto size = timelapse_recording_size(c.w, c.h, c.choice);
    EXPECT_EQ(size, std::pair(c.vw, c.vh)) << c.w << "x" << c.h << " at " << int(c.choice);
  }
  EXPECT_EQ(conform_timelapse_side(1.0), 2u);
  EXPECT_EQ(conform_timelapse_side(7.5), 8u);
}

TEST(TimelapseRecording, SegmentFilesAreUniquePrivateAndNamedForTheProcess) {
  ScratchFolder dir;
  auto a = reserve_timelapse_segment_file(dir.path());
  auto b = reserve_timelapse_segment_file(dir.path());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->first, b->first);
  EXPECT_TRUE(a->first.filename().string().starts_with(fmt::format("quoril_timelapse_{}_", ::getpid())));
  struct stat st{};
  ASSERT_EQ(::stat(a->first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto missing = reserve_timelapse_segment_file(dir / "gone");
  EXPECT_FALSE(missing);
}

// A process id no process has: a child that has ended and been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Only exact segment files of processes that have ended, older than the oldest running
// session, go; the live process's, this process's, newer ones, near names, links and
// folders stay, and a link's target is never reached.
TEST(TimelapseRecording, SegmentsOfEndedProcessesAreSweptAndNothingElse) {
  ScratchFolder dir;
  const pid_t ended = ended_process();
  ASSERT_NE(::kill(ended, 0), 0);
  const std::string dead = fmt::format("quoril_timelapse_{}_1700000000000_1.mp4", ended);
  const fs::path outside = dir / "elsewhere.mp4";
  std::ofstream(outside) << "artwork";
  struct Entry {
    std::string name;
    bool swept;
  };
  const std::vector<Entry> entries{
      {dead, true},
      {fmt::format("quoril_timelapse_{}_1700000000000_2.mp4", ended), true},
      {fmt::format("quoril_timelapse_{}_1700000000000_1.mp4", ::getppid()), false},  // a process that runs
      {fmt::format("quoril_timelapse_{}_1700000000000_1.mp4", ::getpid()), false},   // this one's own
      {dead + ".part", false},
      {fmt::format("quoril_timelapse_{}_17x0_1.mp4", ended), false},
      {fmt::format("quoril_timelapse_{}_1700000000000.mp4", ended), false},
      {fmt::format("quoril_timelapse__1700000000000_1.mp4"), false},
      {fmt::format("xquoril_timelapse_{}_1700000000000_1.mp4", ended), false},
  };
  for (const Entry& e : entries) std::ofstream(dir / e.name) << "segment";
  const std::string link = fmt::format("quoril_timelapse_{}_1700000000000_3.mp4", ended);
  fs::create_symlink(outside, dir / link);
  const std::string folder = fmt::format("quoril_timelapse_{}_1700000000000_4.mp4", ended);
  fs::create_directory(dir / folder);

  // A session that still runs and started before the files were written keeps them all.
  EXPECT_EQ(remove_dead_timelapse_segments(dir.path(), std::chrono::system_clock::now() - std::chrono::hours(1)), 0u);
  EXPECT_TRUE(fs::exists(dir / dead));

  EXPECT_EQ(remove_dead_timelapse_segments(dir.path(), std::chrono::system_clock::now() + std::chrono::hours(1)), 2u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.swept) << e.name;
  EXPECT_TRUE(fs::is_symlink(dir / link));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_directory(dir / folder));
  EXPECT_EQ(remove_dead_timelapse_segments(dir / "gone", std::chrono::system_clock::now()), 0u);
}

TEST(TimelapseRecording, SegmentsHoldTheFramesSentAndEmptyOnesLeaveNothing) {
  NEED_FFPROBE();
  ScratchFolder dir;
  TimelapseRecorder r = record(dir.path(), 96, 64, {5, 0, 3});
  ASSERT_EQ(r.segments.size(), 2u);  // the empty segment left no file and no entry
  EXPECT_EQ(r.segments[0].frames, 5u);
  EXPECT_EQ(r.total_frames(), 8u);
  EXPECT_EQ(r.recorded_bytes, fs::file_size(r.segments[0].path) + fs::file_size(r.segments[1].path));
  const auto facts = test::probe(r.segments[0].path);
  EXPECT_EQ(facts.at("video.codec_name"), "h264");
  EXPECT_EQ(facts.at("video.nb_read_frames"), "5");
  EXPECT_EQ(facts.at("video.r_frame_rate"), "30/1");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);

  discard_timelapse_segment(r);
  EXPECT_TRUE(r.segments.empty());
  EXPECT_EQ(r.recorded_bytes, 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TimelapseRecording, RefusalsAndDroppedFrames) {
  ScratchFolder dir;
  TimelapseRecorder r;
  ASSERT_TRUE(start_timelapse_segment(r, 64, 48, dir.path()));
  auto again = start_timelapse_segment(r, 64, 48, dir.path());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a timelapse is already recording");
  // A frame of another size is dropped without counting.
  EXPECT_FALSE(send_timelapse_frame(r, std::vector<std::uint8_t>(10)));
  EXPECT_EQ(r.active->frames, 0u);
  // Pausing keeps the segment open and the clock stopped.
  const auto t0 = std::chrono::steady_clock::now();
  pause_timelapse_segment(r, t0);
  EXPECT_TRUE(r.paused());
  resume_timelapse_segment(r, t0 + std::chrono::seconds(5));
  EXPECT_FALSE(r.paused());
  EXPECT_GE(r.active->paused_total, std::chrono::seconds(5));
  ASSERT_TRUE(finish_timelapse_segment(r));
  EXPECT_TRUE(r.segments.empty());

  auto reserved = reserve_timelapse_segment_file(dir.path());
  ASSERT_TRUE(reserved);
  auto huge = TimelapseEncoderHandle::start(reserved->first, std::move(reserved->second), 5000, 3000, 19);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("larger than the built-in video encoder supports"), std::string::npos);
  EXPECT_FALSE(fs::exists(reserved->first));
  auto none = reserve_timelapse_segment_file(dir.path());
  auto handle = TimelapseEncoderHandle::start(none->first, std::move(none->second), 64, 48, 19);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->finish());
  auto late = handle->send_frame(std::vector<std::uint8_t>(64 * 48 * 4));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "encoder already finished");
}

// Captures go to the encoder as they came off the GPU, at their own size (a large canvas's
// copy is far larger than the video): its thread fits them to the segment, and a capture
// whose bytes are not its size is dropped.
TEST(TimelapseRecording, CapturesOfAnotherSizeAreFittedOnTheEncodersThread) {
  NEED_FFPROBE();
  ScratchFolder dir;
  TimelapseRecorder r;
  ASSERT_TRUE(start_timelapse_segment(r, 96, 64, dir.path()));
  const std::uint32_t vw = r.active->width, vh = r.active->height;
  EXPECT_FALSE(send_timelapse_capture(r, std::vector<std::uint8_t>(10), 40, 40));
  for (std::uint32_t i = 0; i < 4; ++i) {
    auto capture = test::test_frame(192, 128, i, false);
    while (!send_timelapse_capture(r, capture, 192, 128)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(finish_timelapse_segment(r));
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_EQ(r.segments[0].frames, 4u);
  const auto facts = test::probe(r.segments[0].path);
  EXPECT_EQ(facts.at("video.nb_read_frames"), "4");
  EXPECT_EQ(facts.at("video.width"), std::to_string(vw + (vw & 1)));
  EXPECT_EQ(facts.at("video.height"), std::to_string(vh + (vh & 1)));
}

TEST(TimelapseRecording, FramesAreConformedToTheSegmentSize) {
  // A square canvas continued onto a 1920 x 1080 recording is pillarboxed, centred.
  std::vector<std::uint8_t> square(40 * 40 * 4, 255);
  const auto out = conform_timelapse_frame(square, 40, 40, 192, 108);
  ASSERT_EQ(out.size(), 192u * 108 * 4);
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return out[(std::size_t{y} * 192 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(41, 50), 0);
  EXPECT_EQ(alpha(42, 50), 255);
  EXPECT_EQ(alpha(149, 50), 255);
  EXPECT_EQ(alpha(150, 50), 0);
  // Within 1 % of the aspect ratio the frame is stretched to fill.
  std::vector<std::uint8_t> near(193 * 108 * 4, 255);
  const auto stretched = conform_timelapse_frame(near, 193, 108, 192, 108);
  EXPECT_TRUE(std::all_of(stretched.begin(), stretched.end(), [](std::uint8_t v) { return v == 255; }));
}

// The GPU copy pads rows to 256-byte blocks: 1000 pixels copy as 4096-byte rows and are
// packed back to 4000; 1024 pixels need no packing.
TEST(TimelapseRecording, ReadBackRowsArePaddedAndPackedTight) {
  EXPECT_EQ(timelapse_readback_row_bytes(1000), 4096u);
  EXPECT_EQ(timelapse_readback_row_bytes(1024), 4096u);
  EXPECT_EQ(timelapse_readback_row_bytes(1), 256u);
  std::vector<std::uint8_t> rows(4096 * 3);
  for (std::size_t y = 0; y < 3; ++y)
    for (std::size_t x = 0; x < 4096; ++x) rows[y * 4096 + x] = x < 4000 ? static_cast<std::uint8_t>(y + 1) : 0xEE;
  const auto packed = pack_timelapse_readback(rows, 1000, 3, 4096);
  ASSERT_EQ(packed.size(), 4000u * 3);
  for (std::size_t y = 0; y < 3; ++y) {
    EXPECT_EQ(packed[y * 4000], y + 1);
    EXPECT_EQ(packed[y * 4000 + 3999], y + 1) << "no padding byte is carried into row " << y;
  }
  EXPECT_EQ(pack_timelapse_readback(rows, 1024, 3, 4096), rows);
  EXPECT_TRUE(pack_timelapse_readback(std::span(rows).first(100), 1000, 3, 4096).empty()) << "a short copy";
}

TEST(TimelapseSegment, ReadsWhatTheRecorderWrote) {
  ScratchFolder dir;
  TimelapseRecorder r = record(dir.path(), 96, 64, {4});
  auto segment = open_timelapse_segment(r.segments[0].path);
  ASSERT_TRUE(segment) << segment.error();
  EXPECT_EQ(segment->codec, 0);
  EXPECT_EQ(segment->sample_count, 4u);
  EXPECT_FALSE(segment->sps.empty());
  EXPECT_FALSE(segment->pps.empty());
  EXPECT_EQ(segment->width, 96u);
  int samples = 0;
  while (auto sample = read_next_segment_sample(*segment)) {
    if (!*sample) break;
    EXPECT_TRUE(avcc_prefix_width((*sample)->bytes));
    ++samples;
  }
  EXPECT_EQ(samples, 4);
}

TEST(TimelapseSegment, DamagedFilesGiveClearTexts) {
  ScratchFolder dir;
  TimelapseRecorder r = record(dir.path(), 96, 64, {3});
  const auto good = file_bytes(r.segments[0].path);
  auto write = [&](const char* name, std::span<const std::uint8_t> bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  };
  auto missing = open_timelapse_segment(dir / "absent.mp4");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("could not open the timelapse segment"));
  const std::string text = "not a video at all";
  auto junk = open_timelapse_segment(write("junk.mp4", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("could not read the timelapse segment")) << junk.error();
  // Every cut through the file is refused or read without a crash.
  for (std::size_t cut = 0; cut < good.size(); cut += std::max<std::size_t>(good.size() / 37, 1)) {
    auto opened = open_timelapse_segment(write("cut.mp4", std::span(good).first(cut)));
    if (!opened) continue;
    while (auto sample = read_next_segment_sample(*opened))
      if (!*sample) break;
  }
  // Length prefixes: 4-byte ones that do not add up fall back to 2-byte ones.
  EXPECT_EQ(avcc_prefix_width({0, 3, 1, 2, 3}), 2);
  EXPECT_EQ(avcc_prefix_width({0, 0, 0, 1, 9}), 4);
  EXPECT_FALSE(avcc_prefix_width({}));
}

TEST(TimelapseExport, SpeedCropAndTiming) {
  TimelapseSettings s;
  s.timing = TimelapseTiming::FitToTime;
  s.target_length_s = 10;
  EXPECT_FLOAT_EQ(timelapse_export_speed(s, 900), 3.0f);
  s.target_length_s = 0;
  EXPECT_FLOAT_EQ(timelapse_export_speed(s, 900), 1.0f);
  s.timing = TimelapseTiming::Faster;
  s.speed = 500;
  EXPECT_FLOAT_EQ(timelapse_export_speed(s, 900), 200.0f);
  const auto crop = timelapse_crop_rect(1921, 1081, TimelapseAspect::Square);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width, 1082u);
  EXPECT_EQ(crop->height, 1082u);
  EXPECT_EQ(crop->left, 420u);
  EXPECT_EQ(crop->top, 0u);
  EXPECT_FALSE(timelapse_crop_rect(100, 100, TimelapseAspect::Native));
  // Speed 4 keeps pictures 3, 7, 11; speed 0.5 writes each twice.
  std::vector<std::uint64_t> kept;
  std::uint64_t last = 0;
  for (std::uint64_t i = 0; i < 12; ++i) {
    const auto end = timelapse_picture_end_tick(i, 0.25);
    if (end > last) kept.push_back(i), last = end;
  }
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{3, 7, 11}));
  EXPECT_EQ(timelapse_picture_end_tick(0, 2.0), 2u);
}

TEST(TimelapseExport, CopyJoinAndReencodeAsFfprobeReadsThem) {
  NEED_FFPROBE();
  ScratchFolder dir;
  TimelapseRecorder one = record(dir.path(), 96, 64, {6});
  // One segment and nothing to change: the file itself.
  auto copy = run_timelapse_export(build_timelapse_export_job(one, dir / "copy.mp4", std::nullopt));
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(file_bytes(dir / "copy.mp4"), file_bytes(one.segments[0].path));
  EXPECT_EQ(*copy, fs::file_size(dir / "copy.mp4"));

  TimelapseRecorder two = record(dir.path(), 96, 64, {5, 4});
  auto joined = run_timelapse_export(build_timelapse_export_job(two, dir / "joined.mp4", std::nullopt));
  ASSERT_TRUE(joined) << joined.error();
  auto facts = test::probe(dir / "joined.mp4");
  EXPECT_EQ(facts.at("video.nb_read_frames"), "9");
  EXPECT_NEAR(std::stod(facts.at("format.duration")), 0.3, 0.02);

  struct Case {
    const char* name;
    TimelapseTiming timing;
    float speed, end_card;
    TimelapseAspect aspect;
    const char* frames;
    const char* width;
    const char* height;
  } cases[] = {
      {"faster.mp4", TimelapseTiming::Faster, 3.0f, 0.0f, TimelapseAspect::Native, "3", "96", "64"},
      {"slower.mp4", TimelapseTiming::Faster, 0.5f, 0.0f, TimelapseAspect::Native, "18", "96", "64"},
      {"card.mp4", TimelapseTiming::RealSpeed, 1.0f, 1.0f, TimelapseAspect::Native, "39", "96", "64"},
      {"square.mp4", TimelapseTiming::RealSpeed, 1.0f, 0.0f, TimelapseAspect::Square, "9", "64", "64"},
  };
  for (const Case& c : cases) {
    two.settings.timing = c.timing;
    two.settings.speed = c.speed;
    two.settings.end_card_s = c.end_card;
    two.settings.aspect = c.aspect;
    auto out = run_timelapse_export(build_timelapse_export_job(two, dir / c.name, std::nullopt));
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    facts = test::probe(dir / c.name);
    EXPECT_EQ(facts.at("video.nb_read_frames"), c.frames) << c.name;
    EXPECT_EQ(facts.at("video.width"), c.width) << c.name;
    EXPECT_EQ(facts.at("video.height"), c.height) << c.name;
  }
}

TEST(TimelapseExport, FailuresKeepTheDestinationAndLeaveNoStagingFile) {
  ScratchFolder dir;
  TimelapseRecorder r = record(dir.path(), 96, 64, {3, 3});
  test::write_text(dir / "kept.mp4", "old video");
  std::error_code ec;
  fs::remove(r.segments[1].path, ec);  // a segment gone behind the program's back
  auto failed = run_timelapse_export(build_timelapse_export_job(r, dir / "kept.mp4", std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("write failed: could not open the timelapse segment")) << failed.error();
  EXPECT_EQ(test::read_text(dir / "kept.mp4"), "old video");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quoril-tmp-")) << e.path();
  TimelapseRecorder empty;
  auto nothing = run_timelapse_export(build_timelapse_export_job(empty, dir / "none.mp4", std::nullopt));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "write failed: no segments to export");
  EXPECT_FALSE(fs::exists(dir / "none.mp4"));
}

// A disk that fills up mid-export, as a file-size limit makes it: the copy of one segment,
// the join of two and a re-encode each fail with the system's text, the earlier file keeps
// its bytes and no staging file stays.
TEST(TimelapseExport, AWriteCutShortKeepsTheDestination) {
  ScratchFolder dir;
  TimelapseRecorder one = record(dir.path(), 96, 64, {6});
  TimelapseRecorder two = record(dir.path(), 96, 64, {5, 4});
  TimelapseRecorder faster = record(dir.path(), 96, 64, {5, 4});
  faster.settings.timing = TimelapseTiming::Faster;
  faster.settings.speed = 0.5f;
  ASSERT_GT(fs::file_size(one.segments[0].path), 600u);
  test::write_text(dir / "kept.mp4", "old video");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit small = before;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::expected<std::uint64_t, std::string>> outcomes;
  for (const TimelapseRecorder* r : {&one, &two, &faster})
    outcomes.push_back(run_timelapse_export(build_timelapse_export_job(*r, dir / "kept.mp4", std::nullopt)));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(outcomes[i]);
    EXPECT_NE(outcomes[i].error().find("File too large"), std::string::npos) << outcomes[i].error();
  }
  EXPECT_EQ(test::read_text(dir / "kept.mp4"), "old video");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quoril-tmp-")) << e.path();
}

TEST(TimelapseExport, RunsOnItsOwnThread) {
  ScratchFolder dir;
  TimelapseRecorder r = record(dir.path(), 96, 64, {2});
  TimelapseExportHandle handle(build_timelapse_export_job(r, dir / "t.mp4", std::nullopt));
  std::optional<TimelapseExportHandle::Outcome> outcome;
  while (!(outcome = handle.poll())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(outcome->crashed);
  ASSERT_TRUE(outcome->result);
  EXPECT_TRUE(fs::exists(dir / "t.mp4"));
}

TEST(TimelapseDocument, SegmentsTravelWithTheDocumentAndComeBackAsFiles) {
  ScratchFolder dir, reopened;
  TimelapseRecorder r = record(dir.path(), 96, 64, {2, 3, 1});
  const auto saved = read_timelapse_segment(r.segments);
  ASSERT_EQ(saved.segments.size(), 3u);
  EXPECT_TRUE(saved.left_out.empty());
  EXPECT_EQ(saved.segments[1].frame_count, 3u);

  TimelapseRecorder back;
  ASSERT_TRUE(restore_timelapse_segments(back, saved.segments, reopened.path()));
  ASSERT_EQ(back.segments.size(), 3u);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file_bytes(back.segments[i].path), saved.segments[i].data);
    EXPECT_EQ(back.segments[i].frames, r.segments[i].frames);
    total += saved.segments[i].data.size();
  }
  EXPECT_EQ(back.recorded_bytes, total);
  // Recording continues onto a restored timelapse at its size.
  ASSERT_TRUE(start_timelapse_segment(back, 500, 500, reopened.path()));
  EXPECT_EQ(back.video_size, std::pair(96u, 64u));
  discard_timelapse_segment(back);

  // A file deleted behind the program's back is left out of a save, and fails a page copy.
  std::error_code ec;
  fs::remove(r.segments[1].path, ec);
  const auto partial = read_timelapse_segment(r.segments);
  EXPECT_EQ(partial.segments.size(), 2u);
  ASSERT_EQ(partial.left_out.size(), 1u);
  EXPECT_TRUE(partial.left_out[0].starts_with("timelapse segment 2 (")) << partial.left_out[0];
  auto strict = read_timelapse_segments_strict(r.segments);
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().starts_with("could not read timelapse segment 2 ("));
  EXPECT_EQ(read_timelapse_segments(r.segments).segments.size(), 2u);

  // Writing back into a folder that is gone fails the open and leaves the recorder empty.
  TimelapseRecorder failed;
  auto refused = restore_timelapse_segments(failed, saved.segments, reopened / "gone");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("could not create restored timelapse segment 1:"));
  EXPECT_TRUE(failed.segments.empty());
}

}  // namespace
}  // namespace quoril
