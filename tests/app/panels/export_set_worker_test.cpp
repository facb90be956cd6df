// The export-set worker: files staged beside the destination and published by one rename
// that replaces nothing; failures and cancels keep the staging folder and name it; snapshots
// resized in premultiplied colour.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>

#include "app/app_fixture.h"
#include "app/panels/export_set_worker.h"
#include "files/bounded_read.h"
#include "io/raster/codecs.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

ExportSetJob svg_job(std::string name, std::string text) {
  return {std::move(name), {ExportSvgPayload{std::move(text), 1, 1}}};
}

// A PNG job whose pixels come from `draw`, run on the worker at the moment it encodes.
ExportSetJob drawn_job(std::string name, std::function<std::expected<std::vector<std::uint8_t>, std::string>()> draw) {
  return {std::move(name), {ExportSvgToPngPayload{"<svg/>", 1, 1, std::move(draw)}}};
}

std::vector<std::uint8_t> one_pixel() { return {10, 20, 30, 255}; }

std::string contents(const fs::path& path) {
  auto bytes = read_bounded_file(path, 1 << 20);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

std::vector<fs::path> staging_folders(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent))
    if (entry.path().filename().string().starts_with(".quoril-export-")) found.push_back(entry.path());
  return found;
}

struct WorkerRun {
  test::TempFolder folder{"quoril-export-worker"};
  std::shared_ptr<ExportControl> control = std::make_shared<ExportControl>();

  // Runs the batch on this thread and gives its outcome.
  ExportSetOutcome run(std::vector<ExportSetJob> jobs, const fs::path& destination, bool single) {
    ExportSetBatch batch;
    auto outcome = batch.outcome.get_future();
    batch.staging_parent = destination.parent_path();
    batch.single_file_name = single ? std::optional(jobs.front().file_name) : std::nullopt;
    batch.jobs = std::move(jobs);
    batch.destination = destination;
    batch.control = control;
    run_export_set_worker(std::move(batch));
    return outcome.get();
  }
};

TEST(ExportSetWorker, PublishesOneFileOrOneFolderAndLeavesNoStaging) {
  WorkerRun w;
  const fs::path file = w.folder.path / "one.svg";
  auto single = w.run({svg_job("a-1.svg", "<svg>one</svg>")}, file, true);
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(*single, file);
  EXPECT_EQ(contents(file), "<svg>one</svg>") << "the job's text, unchanged";

  const fs::path folder = w.folder.path / "Vector Export";
  auto several = w.run({svg_job("a-1.svg", "<svg>a</svg>"), drawn_job("b-2.png", [] { return one_pixel(); })}, folder,
                       false);
  ASSERT_TRUE(several) << several.error();
  EXPECT_EQ(contents(folder / "a-1.svg"), "<svg>a</svg>");
  auto png = read_bounded_file(folder / "b-2.png", 1 << 20);
  ASSERT_TRUE(png);
  auto image = png_decode(*png, CodecLimits{}, false);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, one_pixel());
  EXPECT_EQ(std::string(png->begin(), png->end()).find("iCCP"), std::string::npos) << "no embedded profile";
  EXPECT_TRUE(staging_folders(w.folder.path).empty()) << "the staging folder became the destination";
}

// Every failure after the staging folder exists publishes nothing, keeps what was written
// and says where it is.
TEST(ExportSetWorker, AFailedRunKeepsItsStagingAndNamesIt) {
  struct Case {
    const char* what;
    std::string cause;
    bool destination_taken;  // another program made the destination meanwhile
  };
  for (const Case& c : {Case{"an encoding failure", "The drawing failed.", false},
                        Case{"a cancel during the second job", "Export cancelled before publication.", false},
                        Case{"a destination made meanwhile", "File exists (os error 17)", true}}) {
    SCOPED_TRACE(c.what);
    WorkerRun w;
    const fs::path destination = w.folder.path / "Vector Export";
    if (c.destination_taken) {
      fs::create_directory(destination);
      std::ofstream(destination / "theirs.txt") << "keep";
    }
    auto second = [&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
      if (c.cause == "The drawing failed.") return std::unexpected(c.cause);
      if (!c.destination_taken) cancel_export(*w.control);
      return one_pixel();
    };
    auto outcome = w.run({svg_job("a-1.svg", "<svg/>"), drawn_job("b-2.png", second), svg_job("c-3.svg", "<svg/>")},
                         destination, false);
    ASSERT_FALSE(outcome);
    const auto staging = staging_folders(w.folder.path);
    ASSERT_EQ(staging.size(), 1u);
    EXPECT_EQ(outcome.error().rfind(c.cause + "\nUnpublished staging is retained at ", 0), 0u) << outcome.error();
    EXPECT_EQ(outcome.error().substr(outcome.error().find('\n') + 1),
              "Unpublished staging is retained at " + staging[0].string());
    EXPECT_TRUE(fs::exists(staging[0] / "a-1.svg")) << "what was written stays";
    EXPECT_EQ(fs::exists(staging[0] / "c-3.svg"), c.destination_taken) << "no job after the failure";
    if (c.destination_taken) {
      EXPECT_EQ(contents(destination / "theirs.txt"), "keep") << "the other program's folder is untouched";
      EXPECT_FALSE(fs::exists(destination / "a-1.svg"));
    } else {
      EXPECT_FALSE(fs::exists(destination));
    }
  }
}

TEST(ExportSetWorker, ACancelBeforeTheRunStartsPublishesNothing) {
  WorkerRun w;
  cancel_export(*w.control);
  const fs::path file = w.folder.path / "one.svg";
  auto outcome = w.run({svg_job("a-1.svg", "<svg/>")}, file, true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().rfind("Export cancelled before publication.\nUnpublished staging is retained at ", 0), 0u);
  EXPECT_FALSE(fs::exists(file));
}

// The empty staging folder of a one-file run is removed after publication; when it cannot
// be, the published file still counts.
TEST(ExportSetWorker, AOneFileRunSucceedsWhenItsStagingCannotBeRemoved) {
  WorkerRun w;
  const fs::path file = w.folder.path / "one.png";
  auto leave_a_stray_file = [&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    for (const fs::path& staging : staging_folders(w.folder.path)) std::ofstream(staging / "stray") << "x";
    return one_pixel();
  };
  auto outcome = w.run({drawn_job("a-1.png", leave_a_stray_file)}, file, true);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(staging_folders(w.folder.path).size(), 1u) << "the folder that could not be removed stays";
}

// Starting checks the destination and the names, then runs on a thread of its own name.
TEST(ExportSetWorker, StartRefusesUnusableBatchesAndRunsOnTheVectorExportThread) {
  test::TempFolder folder{"quoril-export-start"};
  std::ofstream(folder.path / "taken.svg") << "mine";
  struct Case {
    std::vector<std::string> names;
    fs::path destination;
    std::string refusal;
  };
  const std::string bad = "The export cannot start: its file names or destination cannot be used.";
  const std::vector<Case> cases = {
      {{"a-1.svg", "a-1.svg"}, folder.path / "out", bad},
      {{"../a-1.svg"}, folder.path / "out", bad},
      {{}, folder.path / "out", bad},
      {{"a-1.svg"}, folder.path / "missing" / "out", bad},
      {{"a-1.svg"}, folder.path / "taken.svg", "The destination already exists. Choose a new output name."},
  };
  for (const Case& c : cases) {
    std::vector<ExportSetJob> jobs;
    for (const std::string& name : c.names) jobs.push_back(svg_job(name, "<svg/>"));
    const bool single = c.names.size() == 1 && c.destination.extension() == ".svg";
    auto started = start_export_set_worker(std::move(jobs), c.destination, single, std::make_shared<ExportControl>(),
                                           nullptr);
    ASSERT_FALSE(started) << c.destination;
    EXPECT_EQ(started.error(), c.refusal);
  }
  EXPECT_EQ(contents(folder.path / "taken.svg"), "mine");

  std::string thread_name;
  auto name_the_thread = [&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    return one_pixel();
  };
  auto written = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto started = start_export_set_worker({drawn_job("a-1.png", name_the_thread)}, folder.path / "a.png", true,
                                         std::make_shared<ExportControl>(), written);
  ASSERT_TRUE(started) << started.error();
  auto outcome = started->get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(thread_name, "vector-export");
  EXPECT_EQ(written->load(), 1u);
}

// Equal sizes are written as they are; resized pixels go through premultiplied 16-bit colour,
// so transparency never darkens or tints what is opaque.
TEST(ExportSetWorker, SnapshotsAreWrittenAsTakenOrResizedInPremultipliedColour) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> rgba;
    std::uint32_t width, height, out_width, out_height;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<std::uint8_t> white(2 * 2 * 4, 255);
  const std::vector<std::uint8_t> odd = {1, 2, 3, 4, 250, 251, 252, 253};
  const std::vector<Case> cases = {
      {"same size", odd, 2, 1, 2, 1, odd},
      {"opaque white 2x2 to 1x1", white, 2, 2, 1, 1, {255, 255, 255, 255}},
      {"transparent 2x2 to 1x1", std::vector<std::uint8_t>(16, 0), 2, 2, 1, 1, {0, 0, 0, 0}},
      {"colour under zero alpha 2x1 to 1x1", {255, 0, 0, 0, 255, 0, 0, 0}, 2, 1, 1, 1, {0, 0, 0, 0}},
      {"opaque white 1x1 to 3x2", {255, 255, 255, 255}, 1, 1, 3, 2, std::vector<std::uint8_t>(24, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerRun w;
    const fs::path file = w.folder.path / "snap.png";
    ExportSetJob job{"s-1.png", {ExportPixelsPayload{c.rgba, c.out_width, c.out_height, c.width, c.height}}};
    std::vector<ExportSetJob> jobs;
    jobs.push_back(std::move(job));
    auto outcome = w.run(std::move(jobs), file, true);
    ASSERT_TRUE(outcome) << outcome.error();
    auto png = read_bounded_file(file, 1 << 20);
    ASSERT_TRUE(png);
    auto image = png_decode(*png, CodecLimits{}, false);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.out_width);
    EXPECT_EQ(image->pixels, c.expected);
  }

  WorkerRun w;
  std::vector<ExportSetJob> short_pixels;
  short_pixels.push_back({"s-1.png", {ExportPixelsPayload{std::vector<std::uint8_t>(12), 2, 2, 2, 2}}});
  auto outcome = w.run(std::move(short_pixels), w.folder.path / "snap.png", true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().rfind("Invalid export pixels.\nUnpublished staging is retained at ", 0), 0u);
}

}  // namespace
}  // namespace quoril
