// Endings other than success: a cancel, a short stream, a full disk, a destination that
// vanishes or changes after the user chose it. Each leaves no partial file, keeps the old
// file as it was, and says what happened.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "io/animation/export_encoders.h"
#include "export_support.h"
#include "files/syscall_hooks.h"

namespace quoril {
namespace {

using F = AnimationExportFormat;
using test::ScratchFolder;

constexpr F kFormats[] = {F::Gif, F::Apng, F::Mp4, F::PngSequence};
constexpr std::uint32_t kW = 32, kH = 24, kFrames = 4;

std::string name_for(F format) {
  switch (format) {
    case F::Gif: return "out.gif";
    case F::Apng: return "out.png";
    case F::Mp4: return "out.mp4";
    case F::PngSequence: break;
  }
  return "seq.png";
}

// An older export at the destination, whose bytes must survive every failed export.
void place_old_file(const ScratchFolder& dir, F format) {
  test::write_text(dir / (format == F::PngSequence ? "seq_0001.png" : name_for(format)), "old bytes");
}

std::string old_file_text(const ScratchFolder& dir, F format) {
  return test::read_text(dir / (format == F::PngSequence ? "seq_0001.png" : name_for(format)));
}

TEST(AnimationExportFailure, CancelOrShortStreamLeavesTheOldFileAndNoStaging) {
  for (const F format : kFormats) {
    for (const bool cancel_after_all_frames : {false, true}) {
      SCOPED_TRACE(fmt::format("{} cancel after all frames: {}", name_for(format), cancel_after_all_frames));
      ScratchFolder dir;
      place_old_file(dir, format);
      const auto before = test::folder_names(dir.path());
      auto spec = test::spec_for(format, dir / name_for(format), kW, kH, kFrames, 12);
      // A short stream is what the main thread's cancel sends; a cancel after the last frame
      // still reaches the worker before it publishes.
      const std::uint32_t sent = cancel_after_all_frames ? kFrames : kFrames - 1;
      const auto result = test::run_export(spec, test::test_frames(kW, kH, sent, false),
                                           [&](ExportWorkerHandle& worker) {
                                             if (cancel_after_all_frames) worker.cancel();
                                           });
      EXPECT_TRUE(std::holds_alternative<ExportStreamEnded>(result));
      EXPECT_EQ(test::folder_names(dir.path()), before);
      EXPECT_EQ(old_file_text(dir, format), "old bytes");
    }
  }
}

TEST(AnimationExportFailure, FullDiskFailsWithTheSystemTextAndLeavesNothing) {
  for (const F format : kFormats) {
    SCOPED_TRACE(name_for(format));
    ScratchFolder dir;
    place_old_file(dir, format);
    const auto before = test::folder_names(dir.path());
    auto spec = test::spec_for(format, dir / name_for(format), kW, kH, kFrames, 12);
    test::HookedSyscalls full;
    // The disk is full: no write goes through.
    full.hook = [](test::Op op, std::string_view, int) { return op == test::Op::Write ? ENOSPC : 0; };
    ExportWorkerResult result = ExportStreamEnded{};
    {
      ScopedFileSyscalls installed(full);
      result = test::run_export(spec, test::test_frames(kW, kH, kFrames, false));
    }
    ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
    EXPECT_NE(std::get<ExportFailed>(result).message.find("No space left on device"), std::string::npos)
        << std::get<ExportFailed>(result).message;
    EXPECT_EQ(test::folder_names(dir.path()), before);
    EXPECT_EQ(old_file_text(dir, format), "old bytes");
  }
}

TEST(AnimationExportFailure, DestinationThatChangedOrVanishedIsNeverOverwritten) {
  for (const F format : {F::Gif, F::Mp4}) {
    SCOPED_TRACE(name_for(format));
    // A file appears where nothing was when the user chose the name.
    {
      ScratchFolder dir;
      auto spec = test::spec_for(format, dir / name_for(format), kW, kH, kFrames, 12);
      const auto result = test::run_export(spec, test::test_frames(kW, kH, kFrames, false), [&](ExportWorkerHandle&) {
        test::write_text(dir / name_for(format), "someone else's");
      });
      ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
      EXPECT_NE(std::get<ExportFailed>(result).message.find("appeared at"), std::string::npos);
      EXPECT_EQ(test::read_text(dir / name_for(format)), "someone else's");
      EXPECT_EQ(test::folder_names(dir.path()).size(), 1u);
    }
    // The authorised old file is edited meanwhile.
    {
      ScratchFolder dir;
      place_old_file(dir, format);
      auto spec = test::spec_for(format, dir / name_for(format), kW, kH, kFrames, 12);
      const auto result = test::run_export(spec, test::test_frames(kW, kH, kFrames, false), [&](ExportWorkerHandle&) {
        test::write_text(dir / name_for(format), "edited since, and longer");
      });
      ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
      EXPECT_NE(std::get<ExportFailed>(result).message.find("changed after it was authorized"), std::string::npos);
      EXPECT_EQ(test::read_text(dir / name_for(format)), "edited since, and longer");
      EXPECT_EQ(test::folder_names(dir.path()).size(), 1u);
    }
    // The whole folder goes away mid-export.
    {
      auto dir = std::make_unique<ScratchFolder>();
      const auto folder = dir->path();
      auto spec = test::spec_for(format, folder / name_for(format), kW, kH, kFrames, 12);
      const auto result = test::run_export(spec, test::test_frames(kW, kH, kFrames, false),
                                           [&](ExportWorkerHandle&) { std::filesystem::remove_all(folder); });
      ASSERT_TRUE(std::holds_alternative<ExportFailed>(result));
      EXPECT_NE(std::get<ExportFailed>(result).message.find("No such file or directory"), std::string::npos)
          << std::get<ExportFailed>(result).message;
      EXPECT_FALSE(std::filesystem::exists(folder));
    }
  }
}

TEST(AnimationExportFailure, ReplacingAnAuthorisedFileLeavesNoBackup) {
  for (const F format : kFormats) {
    SCOPED_TRACE(name_for(format));
    ScratchFolder dir;
    place_old_file(dir, format);
    if (format == F::PngSequence) test::write_text(dir / "seq_0009.png", "old bytes");
    auto spec = test::spec_for(format, dir / name_for(format), kW, kH, kFrames, 12);
    const auto result = test::run_export(spec, test::test_frames(kW, kH, kFrames, false));
    ASSERT_TRUE(std::holds_alternative<AnimationWritten>(result)) << std::get<ExportFailed>(result).message;
    const auto names = test::folder_names(dir.path());
    EXPECT_EQ(names.size(), format == F::PngSequence ? kFrames + 1 : 1u) << fmt::format("{}", fmt::join(names, ", "));
    EXPECT_NE(old_file_text(dir, format), "old bytes");
  }
}

TEST(AnimationExportFailure, WrongFrameSizeAndTooManyFramesAreRefused) {
  ScratchFolder dir;
  for (const F format : kFormats) {
    SCOPED_TRACE(name_for(format));
    auto spec = test::spec_for(format, dir / name_for(format), kW, kH, 2, 12);
    auto wrong = test::run_export(spec, {std::vector<std::uint8_t>(kW * kH * 4 - 4)});
    EXPECT_TRUE(std::holds_alternative<ExportFailed>(wrong));
    auto extra = test::run_export(spec, test::test_frames(kW, kH, 3, false));
    ASSERT_TRUE(std::holds_alternative<ExportFailed>(extra));
    EXPECT_TRUE(test::folder_names(dir.path()).empty());
  }
}

TEST(AnimationExportStaging, NamesAndFamilyMembers) {
  const auto path = animation_staging_path("/tmp/x/walk.gif", "part");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), "/tmp/x");
  EXPECT_TRUE(path->filename().string().starts_with(".quoril-animation-"));
  EXPECT_TRUE(path->filename().string().ends_with(".part"));
  for (const char* bad : {"/", "", "/tmp/.."})
    EXPECT_EQ(animation_staging_path(bad, "part").error(), "invalid animation export destination") << bad;
  struct Member {
    const char* name;
    bool member;
  };
  for (const Member m : {Member{"frame_0001.png", true}, {"frame_12345.png", true}, {"FRAME_0002.PNG", true},
                         {"frame_001.png", false}, {"frame_00a1.png", false}, {"frame_0001.png.bak", false}})
    EXPECT_EQ(is_png_sequence_member_name(m.name, "frame"), m.member) << m.name;
  EXPECT_EQ(timing_file_path("/a/walk.png"), "/a/walk.timing.json");
  EXPECT_EQ(png_sequence_stem("/a/.hidden"), ".hidden");
}

}  // namespace
}  // namespace quoril
