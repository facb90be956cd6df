/*
 * Checks how a run of pictures, from a folder or from a GIF, becomes the cels, holds and frame
 * rate of an animated layer. For a folder, the files are put in order by a timing file if there is
 * one and otherwise by the numbers in their names, then decoded and cut into tiles; a GIF takes
 * its timing from its frame delays. The last test carries a prepared import on into a document and
 * follows its drawings along the timeline. Tests that need files or tiles make their own scratch
 * folder and tile store, so they share no state. Refusals are compared by their text, so rewording
 * a message means changing it here too.
 */
#include "io/raster/image_document.h"
#include "io/raster/image_sequence.h"
#include "io/raster/sequence_timing.h"
#include "io_raster/raster_fixtures.h"

#include "tiles/tile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace quoril {
namespace {

namespace fs = std::filesystem;

TEST(Sequence, CelsCoverTheCanvasAndSkipClearCells) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  // Tiles are 256 pixels square, so 257 x 256 needs two across and the second holds a single image
  // column. One fully opaque and one fully clear frame show which cells get a tile.
  std::vector<std::uint8_t> opaque(257 * 256 * 4, 255), clear(257 * 256 * 4, 0);
  auto grids = prepare_animation_cels(store, 257, 256, {opaque, clear}, 2);
  ASSERT_TRUE(grids) << grids.error();
  ASSERT_EQ(grids->size(), 2u);
  ASSERT_EQ((*grids)[0].size(), 2u);
  ASSERT_TRUE((*grids)[0][1]);
  const auto second = unpack_tile_blob((*grids)[0][1]->state.packed);
  // Tile pixels are four bytes with alpha last: byte 3 is the alpha of the tile's first pixel,
  // image column 256, and byte 7 that of the next pixel, already past the image's edge.
  EXPECT_EQ(second[3], 255);         // the one column inside the image
  EXPECT_EQ(second[4 + 3], 0);       // zeros beyond it
  // A clear frame still has a grid, but its cells are null rather than tiles full of zeros, so
  // callers must test a cell before reading it.
  EXPECT_FALSE((*grids)[1][0]);
  EXPECT_FALSE((*grids)[1][1]);

  // One byte less than the canvas needs: a frame's size is judged by its exact byte count.
  std::vector<std::uint8_t> short_one(257 * 256 * 4 - 1, 0);
  EXPECT_EQ(prepare_animation_cels(store, 257, 256, {short_one}, 1).error(),
            "Animation frame dimensions do not match the canvas.");
  // The last argument is the number of drawings the timing expects; one frame against two is
  // refused.
  EXPECT_EQ(prepare_animation_cels(store, 257, 256, {opaque}, 2).error(), "Animation drawings do not match their timing.");
  EXPECT_EQ(prepare_animation_cels(store, 16385, 1, {}, 0).error(), "16385x1 is larger than the 16384 px import limit");
  // A 16384 px side is 64 tiles, so a grid has 4,096 cells and 10,000 grids have 40,960,000. At 8
  // bytes for each reference that is about 328 MB, over the budget. The frames here are empty,
  // which would also fail the size check, so the budget has to be checked before the frames'
  // sizes.
  std::vector<std::vector<std::uint8_t>> many(10'000);
  EXPECT_EQ(prepare_animation_cels(store, 16384, 16384, std::move(many), 10'000).error(),
            "Animation tile grids exceed the 256 MiB import budget.");
}

TEST(Sequence, FilesMustBeRegularAndInsideTheFolder) {
  test::ScratchFolder dir;
  const fs::path folder = fs::canonical(dir.path);
  dir.write("a_0001.png", {1});
  // The link's target is a regular file in the same folder, so the refusal below comes from the
  // link itself and not from where it leads.
  ASSERT_EQ(::symlink("a_0001.png", (folder / "link.png").c_str()), 0);
  fs::create_directory(folder / "sub");
  auto ok = check_sequence_files(folder, {"a_0001.png"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)[0], folder / "a_0001.png");
  EXPECT_EQ(check_sequence_file(folder, "link.png").error(),
            fmt::format("Sequence file {} must be a regular file, not a link or directory.", (folder / "link.png").string()));
  EXPECT_TRUE(check_sequence_file(folder, "sub").error().starts_with("Sequence file"));
  // A name with nothing behind it gets a message of its own, apart from the one for links and
  // directories.
  EXPECT_TRUE(check_sequence_file(folder, "gone.png").error().starts_with("Missing sequence file"));
}

TEST(Sequence, ProfileNoteListsThreeNames) {
  // Six converted images use five different profiles. The names are sorted and the repeated A
  // counts once, so A, B and C are named and D and E become the "2 other". Z was left unchanged
  // and does not count.
  std::vector<ProfileOutcome> outcomes;
  for (const char* n : {"E", "B", "D", "A", "C", "A"})
    outcomes.push_back({ProfileOutcome::Kind::Converted, n, nullptr});
  outcomes.push_back({ProfileOutcome::Kind::Unchanged, "Z", nullptr});
  EXPECT_EQ(sequence_profile_note(outcomes),
            "One or more images in this sequence used \"A\", \"B\", \"C\" and 2 other profile(s). Quoril "
            "converted their pixels to the sRGB working space. The original files were not changed.");
  // With no converted image there is no note at all, rather than an empty one.
  EXPECT_FALSE(sequence_profile_note({{ProfileOutcome::Kind::Unchanged, "x", nullptr}}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Builds the text of a timing file. Given overrides replace the whole set of header fields, not
// single ones, so a case can leave a field out or repeat it. The "usage" field stands in every
// file built here, so the reader has to accept a field it does not use.
std::string timing_json(const std::string& frames, const std::string& overrides = "", std::uint32_t total = 3) {
  std::string fields = overrides.empty()
                           ? "\"schema\": \"quoril.animation-timing\", \"version\": 1, \"frames_per_second\": 12, "
                             "\"file_prefix\": \"walk_\", \"file_suffix\": \".png\", \"file_index_digits\": 4, "
                             "\"frame_numbering\": \"one-based\""
                           : overrides;
  return fmt::format("  {{ \"usage\": \"ignored\", {}, \"total_ticks\": {}, \"frames\": [{}] }}\n", fields, total, frames);
}

// Passes the text's own bytes to the reader as a span, without a copy; the text has to outlive the
// call, which a temporary argument does.
std::expected<SequenceTiming, std::string> read(const std::string& text) {
  return read_sequence_timing(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(SequenceTiming, ReadsTheExportersFile) {
  // The second entry has its keys in another order, which must not matter. The holds 2 and 1 add
  // up to the default total of 3, and the first drawing's start 5 plus its hold 2 gives the
  // second's start, 7.
  auto timing = read(timing_json(
      "{\"file_index\": 1, \"source_frame\": 5, \"hold_ticks\": 2}, {\"hold_ticks\": 1, \"file_index\": 2, \"source_frame\": 7}"));
  ASSERT_TRUE(timing) << timing.error();
  EXPECT_EQ(timing->holds, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(timing->frames_per_second, 12u);
  // A name is the prefix, the file index padded with zeros to the given digits, and the suffix:
  // index 1 with four digits gives walk_0001.png.
  EXPECT_EQ(timing->file_names, (std::vector<std::string>{"walk_0001.png", "walk_0002.png"}));
}

TEST(SequenceTiming, RefusalsSayWhy) {
  // Its hold equals the default total of 3, so a case built on it fails for its header alone
  // unless it passes another total.
  const std::string one = "{\"file_index\": 1, \"source_frame\": 1, \"hold_ticks\": 3}";
  // Leaves out file_prefix, so that each case can add its own without making a duplicate field.
  const std::string base =
      "\"schema\": \"quoril.animation-timing\", \"version\": 1, \"frames_per_second\": 12, \"file_suffix\": \".png\", "
      "\"file_index_digits\": 4, \"frame_numbering\": \"one-based\"";
  struct Case {
    std::string text;
    std::string want_start;
  };
  const std::string unsupported = "Unsupported sequence timing format or unsafe PNG file name.";
  // Each case keeps the other rules satisfied so that one reason stands out. The empty hold comes
  // with a total of 0, and the gap from index 1 to 3 has holds 1 + 2 = 3, the default total. In
  // the range case a drawing that starts at 9998 and holds 4 ends on frame 10,001, one too far,
  // while the accepted file at the end holds 3 and ends on 10,000. The oversized text is all
  // spaces and gets the size message, so its length is checked before it is parsed.
  const Case cases[] = {
      {timing_json(one, base + ", \"file_prefix\": \"a/b_\""), unsupported},
      {timing_json(one, base + ", \"file_prefix\": \"a:b\""), unsupported},
      {timing_json(one, base + ", \"file_prefix\": \"a\\tb\""), unsupported},
      {timing_json(one, "\"schema\": \"quoril.animation-timing\", \"version\": 2, \"frames_per_second\": 12, "
                        "\"file_suffix\": \".png\", \"file_index_digits\": 4, \"frame_numbering\": \"one-based\", "
                        "\"file_prefix\": \"x\""),
       unsupported},
      {timing_json(one, base + ", \"file_prefix\": \"x\", \"version\": 1"), "The sequence timing file is invalid: duplicate field `version`"},
      {timing_json(one, "\"schema\": \"quoril.animation-timing\""), "The sequence timing file is invalid: missing field `version`"},
      {timing_json(one, base + ", \"file_prefix\": \"x\"", 4), "The sequence timing total does not match its drawing holds."},
      {timing_json("{\"file_index\": 1, \"source_frame\": 1, \"hold_ticks\": 0}", base + ", \"file_prefix\": \"x\"", 0),
       "Animation timing needs more than 10,000 timeline frames or contains an empty hold."},
      {timing_json("{\"file_index\": 1, \"source_frame\": 1, \"hold_ticks\": 1}, {\"file_index\": 3, \"source_frame\": 2, "
                   "\"hold_ticks\": 2}",
                   base + ", \"file_prefix\": \"x\""),
       "Sequence timing has missing, repeated, or inconsistent frame numbers."},
      {timing_json("{\"file_index\": 1, \"source_frame\": 9995, \"hold_ticks\": 3}, {\"file_index\": 2, \"source_frame\": "
                   "9998, \"hold_ticks\": 4}",
                   base + ", \"file_prefix\": \"x\"", 7),
       "Sequence timing extends beyond Quoril's supported source range."},
      {timing_json(one, base + ", \"file_prefix\": \"x\"") + "x", "The sequence timing file is invalid: "},
      {std::string(kMaxSequenceTimingBytes + 1, ' '), "The sequence timing file exceeds the 2 MiB limit."},
      {std::string(200, '[') + std::string(200, ']'), "The sequence timing file is invalid: recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    auto timing = read(c.text);
    // Stops here if a case was accepted, since there would be no error to read. The text is cut to
    // 200 characters because one case is over 2 MiB long.
    ASSERT_FALSE(timing) << c.text.substr(0, 200);
    // Only the start is compared, as a parser's message may go on with details.
    EXPECT_TRUE(timing.error().starts_with(c.want_start)) << timing.error();
  }
  // The range limit itself is accepted: the last hold may end on frame 10,000.
  EXPECT_TRUE(read(timing_json("{\"file_index\": 1, \"source_frame\": 9995, \"hold_ticks\": 3}, {\"file_index\": 2, "
                               "\"source_frame\": 9998, \"hold_ticks\": 3}",
                               base + ", \"file_prefix\": \"..\"", 6)));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(SequenceFolder, UntimedOrderIsByNumberThenStem) {
  // Numbers compare by value, so 2 comes before 10, which a plain comparison of the text would
  // reverse.
  EXPECT_EQ(order_untimed_images({"img10.png", "img2.png", "img1.png"}),
            (std::vector<std::string>{"img1.png", "img2.png", "img10.png"}));
  // Here 010 and 10 are the same number, so the stems decide: "frame10" sorts before "frame_010"
  // because '1' comes before '_'.
  EXPECT_EQ(order_untimed_images({"frame_010.PNG", "Frame 2.png", "frame10.png"}),
            (std::vector<std::string>{"Frame 2.png", "frame10.png", "frame_010.PNG"}));
  // A name without a number goes after the numbered ones, whatever its letters.
  EXPECT_EQ(order_untimed_images({"a.png", "b7.png"}), (std::vector<std::string>{"b7.png", "a.png"}));
  EXPECT_EQ(order_untimed_images({"b.png", "a.png"}), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST(SequenceFolder, ImportsAFolderOfImagesAsCels) {
  test::ScratchFolder dir;
  fs::create_directory(dir.path / "walk");
  // Writes an opaque grey picture of value v, so a cel can be traced to its file by one byte.
  const auto write = [&](const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    test::Bytes px(std::size_t{w} * h * 4, v);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    dir.write("walk/" + name, test::encode_rgba_png(px, w, h));
  };
  // Written out of order, so the order of the cels must come from the numbers in the names.
  write("w10.png", 300, 20, 30);
  write("w2.png", 300, 20, 20);
  write("w1.png", 300, 20, 10);
  write("w3.png", 30, 2, 40);  // another size: resized
  dir.write("walk/w4.png", {1, 2, 3});  // undecodable: skipped
  dir.write("walk/notes.txt", {1});
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_image_sequence(store, dir.path / "walk");
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->width, 300u);
  // Five files have an image's name and w4 does not decode, which leaves four cels with no gap for
  // the lost one. The text file is not counted as an image.
  EXPECT_EQ(prepared->cels.size(), 4u);
  // Without a timing file each picture holds for one frame, at 12 frames per second.
  EXPECT_EQ(prepared->holds, (std::vector<std::uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(prepared->frames_per_second, 12u);
  EXPECT_EQ(prepared->layer_name, "walk");
  ASSERT_EQ(prepared->notes.size(), 1u);
  EXPECT_EQ(prepared->notes[0], "Imported 4 frames from 5 image(s).\n1 file(s) could not be decoded and were skipped.");
  // The first cel is w1 (value 10), in the tiles' own form.
  const auto first = unpack_tile_blob(prepared->cels[0][0]->state.packed);
  EXPECT_EQ(first[0], 10);

  fs::create_directory(dir.path / "empty");
  EXPECT_EQ(prepare_image_sequence(store, dir.path / "empty").error(),
            "That folder has no images (PNG, JPEG, WebP, BMP, TGA, TIFF, or GIF).");
  // The two endings differ in case and must both count as timing files. The error is about there
  // being two, although neither "{}" could be read as a timing, so the count is checked before the
  // contents.
  dir.write("walk/a.timing.json", {'{', '}'});
  dir.write("walk/b.TIMING.json", {'{', '}'});
  EXPECT_TRUE(prepare_image_sequence(store, dir.path / "walk").error().starts_with("This folder contains multiple"));
}

// A sequence is made into the document's tiles frame by frame: forty HD frames (330 MB
// decoded, past the 256 MiB the import may hold at once) come in whole and in order.
TEST(SequenceFolder, HdFramesPastTheBudgetImportWhole) {
  test::ScratchFolder dir;
  constexpr std::uint32_t kW = 1920, kH = 1080;
  test::Bytes px(std::size_t{kW} * kH * 4, 255);
  for (int i = 1; i <= 40; ++i) {
    // Only red changes, to the frame's number, so that each cel names the frame it came from.
    for (std::size_t p = 0; p < px.size(); p += 4) px[p] = static_cast<std::uint8_t>(i);
    dir.write(fmt::format("shot_{:04}.png", i), test::encode_rgba_png(px, kW, kH));
  }
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_image_sequence(store, dir.path);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(prepared->cels.size(), 40u);
  EXPECT_TRUE(prepared->notes.empty()) << prepared->notes.front();
  // A frame takes 8,294,400 bytes, so 32 fit in 256 MiB. Indexes 31 and 32 lie on either side of
  // that limit, and 0 and 39 are the ends. The last tile is read because it is filled only if the
  // frame came in down to its bottom-right corner.
  for (const std::size_t at : {0u, 31u, 32u, 39u})
    EXPECT_EQ(unpack_tile_blob(prepared->cels[at].back()->state.packed)[0], at + 1) << "frame " << at + 1;
}

TEST(SequenceFolder, TimedSequencesComeFromTheirTimingFile) {
  test::ScratchFolder dir;
  test::Bytes px(8 * 4 * 4, 255);
  dir.write("clip_0001.png", test::encode_rgba_png(px, 8, 4));
  dir.write("clip_0002.png", test::encode_rgba_png(px, 8, 4));
  // Not named by the timing file, so it is left out, and without a note.
  dir.write("stray.png", test::encode_rgba_png(px, 8, 4));
  const std::string timing =
      "{\"schema\": \"quoril.animation-timing\", \"version\": 1, \"frames_per_second\": 24, \"total_ticks\": 5, "
      "\"file_prefix\": \"clip_\", \"file_suffix\": \".png\", \"file_index_digits\": 4, \"frame_numbering\": "
      "\"one-based\", \"frames\": [{\"file_index\": 1, \"source_frame\": 1, \"hold_ticks\": 2}, {\"file_index\": 2, "
      "\"source_frame\": 3, \"hold_ticks\": 3}]}";
  dir.write("clip.timing.json", test::Bytes(timing.begin(), timing.end()));
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_image_sequence(store, dir.path);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->holds, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(prepared->frames_per_second, 24u);
  EXPECT_EQ(prepared->cels.size(), 2u);
  EXPECT_TRUE(prepared->notes.empty());
  // A file the timing names must exist: its absence refuses the whole import, unlike an
  // undecodable picture in an untimed folder, which is skipped.
  fs::remove(dir.path / "clip_0002.png");
  EXPECT_TRUE(prepare_image_sequence(store, dir.path).error().starts_with("Missing sequence file"));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Delays are in milliseconds and holds in frames of the chosen rate.
TEST(GifImport, FrameRatesAndHolds) {
  struct Case {
    std::vector<std::uint32_t> delays;
    std::uint32_t fps;
    std::vector<std::uint32_t> holds;
    bool approximate;
  };
  // In the last case 7 ms is 0.42 of a frame at 60 fps, but a drawing holds at least one. The end
  // of the second, 1007 ms, is 60.42 frames and rounds to 60, so it holds 60 - 1 = 59. Rounding
  // the running end rather than each delay keeps the errors from adding up.
  const Case cases[] = {
      {{100, 100, 200}, 10, {1, 1, 2}, false},       // exact at 10 fps
      {{0, 0}, 12, {1, 1}, false},                    // unspecified: 1/12 s each
      {{40, 40, 40}, 25, {1, 1, 1}, false},
      {{33, 33, 34}, 30, {1, 1, 1}, false},           // close at 30 fps
      {{7, 1000}, 60, {1, 59}, true},                 // nothing fits: 60 fps, cumulative rounding
  };
  for (const Case& c : cases) {
    auto timing = gif_timing(c.delays);
    ASSERT_TRUE(timing) << timing.error();
    EXPECT_EQ(timing->frames_per_second, c.fps) << c.delays[0];
    EXPECT_EQ(timing->holds, c.holds) << c.delays[0];
    EXPECT_EQ(timing->approximate, c.approximate) << c.delays[0];
  }
  EXPECT_EQ(validate_animation_timing(61, {1}).error(), "Animation timing has an unsupported frame rate or drawing count.");
  EXPECT_TRUE(validate_animation_timing(12, {0}).error().starts_with("Animation timing needs more than 10,000"));
  // Valid timing returns the length of the timeline, the sum of its holds.
  EXPECT_EQ(*validate_animation_timing(12, {3, 4}), 7u);
}

TEST(GifImport, PreparesCelsAndNotes) {
  test::ScratchFolder dir;
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0};
  // Both frames have a delay of zero, so they get one hold each and the note about unspecified
  // delays.
  test::GifSpecFrame a{std::vector<std::uint8_t>(4 * 3, 0), 0, -1, 1};
  test::GifSpecFrame b{std::vector<std::uint8_t>(4 * 3, 1), 0, -1, 1};
  const auto path = dir.write("bounce.gif", test::make_gif(4, 3, palette, {a, b}));
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_gif_import(store, path);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->layer_name, "bounce");
  EXPECT_EQ(prepared->cels.size(), 2u);
  EXPECT_EQ(prepared->holds, (std::vector<std::uint32_t>{1, 1}));
  ASSERT_EQ(prepared->notes.size(), 1u);
  EXPECT_TRUE(prepared->notes[0].starts_with("The GIF includes zero (unspecified) frame delays."));
  EXPECT_TRUE(prepare_gif_import(store, dir.write("bad.gif", {'G', 'I', 'F'})).error().starts_with("Couldn't read "));
}

// Each frame becomes its cel as it decodes, the tiles a frame repeats from the one before
// sharing their bytes: an animation of more whole frames than the frame budget holds at once
// opens whole.
TEST(GifImport, FramesPastTheFrameBudgetOpenAsCelsSharingUnchangedTiles) {
  test::ScratchFolder dir;
  constexpr std::uint32_t w = 4096, h = 4096, kFrames = 6;  // 64 MiB a frame
  // Six frames of 64 MiB are 384 MiB. Should the budget grow past that, this stops the test, which
  // would otherwise pass without testing anything.
  ASSERT_GT(std::uint64_t{w} * h * 4 * kFrames, kGifFrameBudgetBytes);
  const std::vector<std::uint8_t> palette = {250, 240, 230, 20, 20, 20};
  std::vector<test::GifSpecFrame> frames;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> indices(std::size_t{w} * h, 0);
    for (std::uint32_t y = 100; y < 164; ++y)
      for (std::uint32_t x = k * 300; x < k * 300 + 64; ++x) indices[std::size_t{y} * w + x] = 1;  // a dot moving right
    frames.push_back({std::move(indices), 4, -1, 1});
  }
  const auto path = dir.write("dot.gif", test::make_gif(w, h, palette, frames));
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_gif_import(store, path);
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_EQ(prepared->cels.size(), kFrames);
  for (const std::string& note : prepared->notes) EXPECT_FALSE(note.starts_with("Imported the first")) << note;
  // Copies the packed handle under the tile's lock, so the state is not read while something else
  // changes it.
  const auto packed = [](const TileRef& tile) {
    std::lock_guard lock(tile->mutex);
    return tile->state.packed;
  };
  // 4096 / 256 = 16 tiles a side, so a cell's index is its row times 16 plus its column.
  const std::size_t far = 15 * 16 + 15;  // the bottom-right cell, which no dot reaches
  for (std::uint32_t k = 1; k < kFrames; ++k) {
    // Comparing addresses, not contents, proves that the bytes are shared; equal copies would
    // fail. The tile objects around them must still differ.
    EXPECT_EQ(packed(prepared->cels[k][far]).data(), packed(prepared->cels[0][far]).data()) << k;
    EXPECT_NE(prepared->cels[k][far], prepared->cels[0][far]) << "each cel keeps a tile of its own";
  }
  // Where the dot moved, the drawings differ.
  EXPECT_NE(packed(prepared->cels[1][0]).bytes(), packed(prepared->cels[0][0]).bytes());
}

TEST(GifImport, FramesBecomeCelsOnTheNewDocumentsTimeline) {
  test::ScratchFolder dir;
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0};
  const auto frame = [](std::uint8_t index, int delay_cs) {
    return test::GifSpecFrame{std::vector<std::uint8_t>(300 * 3, index), delay_cs, -1, 1};
  };
  // Delays are in hundredths of a second here. At 300 pixels wide each frame spans two tiles, and
  // the third frame repeats the first one's colour.
  const auto path = dir.write("hop.gif", test::make_gif(300, 3, palette, {frame(0, 10), frame(1, 20), frame(0, 10)}));
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto prepared = prepare_gif_import(store, path);
  ASSERT_TRUE(prepared) << prepared.error();
  // The import is moved into the document, so it must not be read after this.
  const LoadedDocument doc = sequence_document(store, std::move(*prepared));
  EXPECT_EQ(doc.width, 300u);
  EXPECT_EQ(doc.dpi, 96.0f);
  const DocumentLayers& layers = doc.layers_state;
  ASSERT_EQ(layers.layers.size(), 2u);
  EXPECT_EQ(layers.layers[0].name, "Paper");
  const Layer& hop = layers.layers[1];
  EXPECT_EQ(hop.name, "hop");
  EXPECT_EQ(layers.active_layer, 1u);
  // 100, 200 and 100 ms are exact at 10 fps: holds 1, 2, 1.
  const Timeline& t = doc.timeline;
  EXPECT_EQ(t.frame_rate, 10u);
  EXPECT_EQ(t.frame_count, 4u);
  std::vector<std::uint32_t> frames;
  const TileGrid* second = nullptr;
  for (const auto& [layer_id, keys] : t.exposures) {
    for (const auto& [frame, cel_id] : keys) {
      const auto cel = t.cels.find(cel_id);
      ASSERT_NE(cel, t.cels.end());
      const TileGrid& pixels = cel->second;
      // Any layer but the imported one has a single drawing, at frame 0: a grid of full size whose
      // cells are all null.
      if (layer_id != hop.id) {
        EXPECT_EQ(frame, 0u);
        EXPECT_EQ(pixels.size(), layers.tile_count) << "other layers show an empty drawing";
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](const TileRef& r) { return !r; }));
        continue;
      }
      frames.push_back(frame);
      // A grid with no cells at all means something else than one full of null cells: the
      // drawing's pixels are in the layer's own tiles, which are checked further down.
      if (frame == 0) {
        EXPECT_TRUE(pixels.empty()) << "the first drawing is the layer's own pixels";
      }
      // Points into the document's own cels, which stay in place because the document is const.
      if (frame == 1) second = &pixels;
    }
  }
  // The holds 1, 2 and 1 start their drawings at frames 0, 1 and 3; frame 2 has no key, as the
  // second drawing is still held there.
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 1, 3}));
  // Guards the reads below, which would otherwise follow a null pointer or an empty cell.
  ASSERT_TRUE(second && second->size() == 2 && (*second)[1]);
  ASSERT_TRUE(hop.tiles[0] && hop.tiles[1]);
  EXPECT_EQ(unpack_tile_blob(hop.tiles[0]->state.packed)[0], 255) << "frame one is red";
  EXPECT_EQ(unpack_tile_blob((*second)[0]->state.packed)[1], 255) << "frame two is green";
}

}  // namespace
}  // namespace quoril
