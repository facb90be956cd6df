#include "io/raster/image_sequence.h"
#include "io_raster/raster_fixtures.h"

#include "canvas/tiles/tile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace quoril {
namespace {

namespace fs = std::filesystem;

TEST(Sequence, CelsCoverTheCanvasAndSkipClearCells) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  std::vector<std::uint8_t> opaque(257 * 256 * 4, 255), clear(257 * 256 * 4, 0);
  auto grids = prepare_animation_cels(store, 257, 256, {opaque, clear}, 2);
  ASSERT_TRUE(grids) << grids.error();
  ASSERT_EQ(grids->size(), 2u);
  ASSERT_EQ((*grids)[0].size(), 2u);
  ASSERT_TRUE((*grids)[0][1]);
  const auto second = unpack_tile_blob((*grids)[0][1]->state.packed);
  EXPECT_EQ(second[3], 255);         // the one column inside the image
  EXPECT_EQ(second[4 + 3], 0);       // zeros beyond it
  EXPECT_FALSE((*grids)[1][0]);
  EXPECT_FALSE((*grids)[1][1]);

  std::vector<std::uint8_t> short_one(257 * 256 * 4 - 1, 0);
  EXPECT_EQ(prepare_animation_cels(store, 257, 256, {short_one}, 1).error(),
            "Animation frame dimensions do not match the canvas.");
  EXPECT_EQ(prepare_animation_cels(store, 257, 256, {opaque}, 2).error(), "Animation drawings do not match their timing.");
  EXPECT_EQ(prepare_animation_cels(store, 16385, 1, {}, 0).error(), "16385x1 is larger than the 16384 px import limit");
  std::vector<std::vector<std::uint8_t>> many(10'000);
  EXPECT_EQ(prepare_animation_cels(store, 16384, 16384, std::move(many), 10'000).error(),
            "Animation tile grids exceed the 256 MiB import budget.");
}

TEST(Sequence, FilesMustBeRegularAndInsideTheFolder) {
  test::ScratchFolder dir;
  const fs::path folder = fs::canonical(dir.path);
  dir.write("a_0001.png", {1});
  ASSERT_EQ(::symlink("a_0001.png", (folder / "link.png").c_str()), 0);
  fs::create_directory(folder / "sub");
  auto ok = check_sequence_files(folder, {"a_0001.png"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)[0], folder / "a_0001.png");
  EXPECT_EQ(check_sequence_file(folder, "link.png").error(),
            fmt::format("Sequence file {} must be a regular file, not a link or directory.", (folder / "link.png").string()));
  EXPECT_TRUE(check_sequence_file(folder, "sub").error().starts_with("Sequence file"));
  EXPECT_TRUE(check_sequence_file(folder, "gone.png").error().starts_with("Missing sequence file"));
}

TEST(Sequence, ProfileNoteListsThreeNames) {
  std::vector<ProfileOutcome> outcomes;
  for (const char* n : {"E", "B", "D", "A", "C", "A"})
    outcomes.push_back({ProfileOutcome::Kind::Converted, n, nullptr});
  outcomes.push_back({ProfileOutcome::Kind::Unchanged, "Z", nullptr});
  EXPECT_EQ(sequence_profile_note(outcomes),
            "One or more images in this sequence used \"A\", \"B\", \"C\" and 2 other profile(s). Quoril "
            "converted their pixels to the sRGB working space. The original files were not changed.");
  EXPECT_FALSE(sequence_profile_note({{ProfileOutcome::Kind::Unchanged, "x", nullptr}}));
}

}  // namespace
}  // namespace quoril
