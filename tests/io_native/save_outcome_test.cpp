/*
 * Checks how a finished save is turned into text and decisions for the user, and how the
 * background worker delivers its result. The worker runs a producer on its own thread, saves the
 * body it returns, and hands out one SaveJobResult through poll. describe_save_outcome then maps
 * that result, the path and a count of lost timelapse segments to flags, a status line or a
 * notice. The path helpers for display names and thumbnail keys are tested on their own.
 */
#include "io/native/container/container_writer.h"
#include "io/native/save/save_outcome.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace quoril {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

TEST(SaveOutcome, DisplayNameIsTheLastNormalComponent) {
  // Trailing slashes and "." are skipped, but ".." is not taken as a name, so "art/.." comes back
  // whole. The byte 0xFF is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/ana/sky.quoril", "sky.quoril"}, {"art/sky/", "sky"}, {"art/sky/.", "sky"},
      {"sky", "sky"}, {"/", "/"}, {"..", ".."}, {"art/..", "art/.."}, {".", "."},
      {"/tmp/bad\xff.quoril", "bad\xEF\xBF\xBD.quoril"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_display_name(c.path), c.name) << c.path;
}

TEST(SaveOutcome, HomeThumbnailKeyIsFnv1a64) {
  EXPECT_EQ(home_thumbnail_key(""), 0xcbf29ce484222325ull);
  // FNV-1a XORs the byte in first and multiplies second. The reverse order, FNV-1, gives another
  // value and would change the keys.
  EXPECT_EQ(home_thumbnail_key("a"), 0xaf63dc4c8601ec8cull);
}

TEST(SaveOutcome, ResultsBecomeWhatTheUserSees) {
  const fs::path path = "/art/sky.quoril";
  const auto durable = describe_save_outcome(SaveJobSaved{}, path, 0);
  EXPECT_TRUE(durable.document_saved);
  EXPECT_TRUE(durable.discard_recovery_snapshot);
  EXPECT_TRUE(durable.pending_close_may_proceed);
  EXPECT_FALSE(durable.notice);
  ASSERT_TRUE(durable.status);
  EXPECT_EQ(durable.status->title, "Saved sky.quoril");
  EXPECT_EQ(durable.status->detail, "/art/sky.quoril");
  EXPECT_EQ(durable.status->level, SaveMessageLevel::Normal);

  // A nonzero count keeps the status line but raises its level to Warning, and the number appears
  // in the title.
  const auto segments = describe_save_outcome(SaveJobSaved{}, path, 3);
  ASSERT_TRUE(segments.status);
  EXPECT_EQ(segments.status->title, "Saved sky.quoril without 3 unreadable timelapse segment(s)");
  EXPECT_EQ(segments.status->detail,
            "/art/sky.quoril. The artwork is saved; the recording lost the frames in the "
            "segment(s) that could not be read.");
  EXPECT_EQ(segments.status->level, SaveMessageLevel::Warning);

  // The first field is the durability warning, the second the leftover one. The document counts as
  // saved, yet the recovery snapshot is kept and the close held back, since a crash could still
  // lose the new file.
  const auto warned = describe_save_outcome(SaveJobSaved{"disk said no", std::nullopt}, path, 0);
  EXPECT_TRUE(warned.document_saved);
  EXPECT_TRUE(warned.durability_warning_flag);
  EXPECT_FALSE(warned.discard_recovery_snapshot);
  EXPECT_FALSE(warned.pending_close_may_proceed);
  EXPECT_FALSE(warned.status);
  ASSERT_TRUE(warned.notice);
  EXPECT_EQ(warned.notice->title, "Saved with a durability warning");
  EXPECT_EQ(warned.notice->body,
            "/art/sky.quoril was saved, but Quoril could not confirm crash durability. "
            "disk said no");

  // The previous version left behind: saved, with a notice naming it before a close goes on.
  const std::string leftover = "the previous version could not be removed and remains at "
                               "/art/.quoril-tmp-00: Permission denied";
  // Unlike the durability case, the recovery snapshot is dropped here, because only a stale extra
  // file remains.
  const auto left = describe_save_outcome(SaveJobSaved{std::nullopt, leftover}, path, 0);
  EXPECT_TRUE(left.document_saved);
  EXPECT_TRUE(left.discard_recovery_snapshot);
  EXPECT_FALSE(left.durability_warning_flag);
  EXPECT_FALSE(left.pending_close_may_proceed);
  ASSERT_TRUE(left.notice);
  EXPECT_EQ(left.notice->title, "Saved, but the previous version was left behind");
  EXPECT_EQ(left.notice->body, "/art/sky.quoril was saved, but " + leftover + ". It can be deleted.");
  // With both warnings the durability title wins, and the leftover text is appended after "Also,"
  // without the hint that the file can be deleted.
  const auto both = describe_save_outcome(SaveJobSaved{"disk said no", leftover}, path, 0);
  ASSERT_TRUE(both.notice);
  EXPECT_EQ(both.notice->title, "Saved with a durability warning");
  EXPECT_EQ(both.notice->body,
            "/art/sky.quoril was saved, but Quoril could not confirm crash durability. "
            "disk said no Also, " + leftover + ".");

  const struct {
    SaveJobResult result;
    const char* body;
  } failures[] = {
      {SaveJobFailed{"write failed: no space"}, "Writing /art/sky.quoril failed: write failed: no space"},
      {SaveJobCrashed{}, "The background save thread crashed."},
  };
  for (const auto& f : failures) {
    const auto view = describe_save_outcome(f.result, path, 0);
    EXPECT_FALSE(view.document_saved);
    EXPECT_TRUE(view.restore_presave_state);
    EXPECT_FALSE(view.discard_recovery_snapshot);
    EXPECT_FALSE(view.pending_close_may_proceed);
    ASSERT_TRUE(view.notice);
    EXPECT_EQ(view.notice->title, "Save failed");
    EXPECT_EQ(view.notice->body, f.body);
  }
}

TEST(SaveJob, RunsOnItsOwnThreadAndReportsOnce) {
  char tmpl[] = "/tmp/quoril-job-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // 46 00 00 00 is version 70 in little-endian order, the version the save's read-back expects.
  const Bytes manifest = test::from_hex("4d4f5256494e454c 46000000");

  const auto wait_for = [](SaveWorker& worker) {
    // 2000 polls 5 ms apart give the worker about 10 seconds. After that an empty optional fails
    // the caller's ASSERT_TRUE instead of hanging the test.
    for (int i = 0; i < 2000; ++i) {
      if (auto r = worker.poll()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::optional<SaveJobResult>();
  };

  // The producer captures by reference and runs on another thread, so manifest must outlive the
  // worker; being declared earlier, it is destroyed later.
  SaveWorker good(
      [&]() -> std::expected<SaveBody, std::string> {
        return SaveBody{*assemble_native_container(manifest, {}, std::nullopt)};
      },
      dir / "a.quoril");
  const auto result = wait_for(good);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<SaveJobSaved>(*result));
  EXPECT_FALSE(good.poll()) << "the result is handed out once";
  EXPECT_TRUE(fs::exists(dir / "a.quoril"));

  SaveWorker crashing([]() -> std::expected<SaveBody, std::string> {
    // An exception leaving a plain std::thread function would end the process, so the worker has
    // to catch it and report SaveJobCrashed.
    throw std::runtime_error("boom");
  }, dir / "b.quoril");
  const auto crashed = wait_for(crashing);
  ASSERT_TRUE(crashed);
  EXPECT_TRUE(std::holds_alternative<SaveJobCrashed>(*crashed));

  SaveWorker refused([]() -> std::expected<SaveBody, std::string> {
    // The producer's error text reaches the result unchanged, with no prefix added, and no file
    // appears at the destination.
    return std::unexpected("layer \"Sky\" cannot be saved");
  }, dir / "c.quoril");
  const auto failed = wait_for(refused);
  ASSERT_TRUE(failed);
  ASSERT_TRUE(std::holds_alternative<SaveJobFailed>(*failed));
  EXPECT_EQ(std::get<SaveJobFailed>(*failed).error, "layer \"Sky\" cannot be saved");
  EXPECT_FALSE(fs::exists(dir / "b.quoril"));
  EXPECT_FALSE(fs::exists(dir / "c.quoril"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quoril
