// The reduced copy a picture shows while it decodes: made strip by strip from the decoder's rows,
// it ends as the document's canvas shows it at the copy's level (the layer over the paper,
// mixed in linear light), short blocks at the right and bottom edges included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <fstream>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/documents/picture_opening.h"
#include "canvas/coarse_composite.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "common/environment.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

std::uint32_t level_of(std::uint32_t step) {
  std::uint32_t level = 0;
  while ((1u << level) < step) ++level;
  return level;
}

// The document's own picture at `level`, from the compositor's CPU reference: its layers'
// tiles averaged down and composited, as the canvas's reduced chain shows them.
CoarsePicture exact_level(const ImageDocument& doc, std::uint32_t level) {
  auto picture = make_coarse_picture(doc.content.layers_state, doc.content.width, doc.content.height, level, nullptr, 0);
  EXPECT_TRUE(picture.has_value());
  return picture.value_or(CoarsePicture{});
}

// The most a pixel of `got` (`width` a row) is off from the document's picture at `level`,
// over the level's whole blocks (a last column or row of partial blocks lies outside it).
int worst_off(std::span<const std::uint8_t> got, std::uint32_t width, const ImageDocument& doc, std::uint32_t level) {
  const CoarsePicture want = exact_level(doc, level);
  if (want.rgba.empty()) return 999;
  int worst = 0;
  for (std::uint32_t y = 0; y < want.height; ++y)
    for (std::uint32_t x = 0; x < want.width; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(int(got[(std::size_t{y} * width + x) * 4 + c]) -
                                         int(want.rgba[(std::size_t{y} * want.width + x) * 4 + c])));
  return worst;
}

int worst_off_level(const OpeningPicture& picture, const ImageDocument& doc) {
  return worst_off(picture.preview, picture.preview_width, doc, level_of(picture.step));
}

TEST(OpeningPicture, TheStripsReduceToTheWholePictureReduced) {
  // Past twice the preview's edge, with a row and a column past the blocks: 4 pixels a side.
  constexpr std::uint32_t kWidth = 2 * kOpeningPreviewEdge + 1, kHeight = 701;
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
      // Colour that changes from pixel to pixel and an alpha that is clear in places.
      p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t(x ^ y);
      p[3] = (x + y) % 5 == 0 ? 0 : std::uint8_t(60 + (x * 3 + y) % 190);
    }
  test::TempFolder folder("quoril-opening-picture");
  const auto path = folder.path / "picture.png";
  const auto png = encode_png_rgba(rgba, kWidth, kHeight);
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));

  auto picture = std::make_shared<OpeningPicture>();
  const std::atomic<bool> dropped{false};
  const PictureRowsWatch watch = opening_picture_watch(picture, &dropped);
  const auto doc = open_image_document(make_tile_store(nullptr, kMinCachePages), path, &dropped, &watch);
  ASSERT_TRUE(doc.has_value());

  ASSERT_EQ(picture->step, 4u);
  ASSERT_EQ(picture->preview_width, (kWidth + 3) / 4);
  ASSERT_EQ(picture->preview_height, (kHeight + 3) / 4);
  EXPECT_EQ(picture->rows_done, kHeight);
  // Translucent paint over the white paper, mixed in linear light: what the canvas shows.
  EXPECT_LE(worst_off_level(*picture, *doc), 1) << "the preview is not the canvas at its level";
  // The last column reduces the one column past the blocks, over the paper.
  const std::uint8_t* edge = &picture->preview[(picture->preview_width - 1) * 4];
  EXPECT_EQ(edge[3], 255);

  // The levels the landed canvas is offered, the preview's and each further out, are the
  // document's own there.
  const auto levels = opening_picture_levels(*picture);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front().level, 2u);
  EXPECT_EQ(levels.back().level, 8u) << "the levels stop short of a pixel a tile";
  for (const CoarsePicture& level : levels)
    EXPECT_LE(worst_off(level.rgba, level.width, *doc, level.level), 2) << "level " << level.level;
}

// A JPEG's first look fills the whole preview, opaque and close to the picture, before any of
// its rows; the rows then replace it, ending as the picture reduced.
TEST(OpeningPicture, AJpegsFirstLookFillsThePreviewAndItsRowsRefineIt) {
  constexpr std::uint32_t kWidth = 4000, kHeight = 2600;  // 4 pixels a side, the look 1/4
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
      p[0] = std::uint8_t(x * 250 / kWidth), p[1] = std::uint8_t(y * 250 / kHeight), p[2] = std::uint8_t((x + y) / 40), p[3] = 255;
    }
  test::TempFolder folder("quoril-opening-jpeg");
  const auto path = folder.path / "photo.jpg";
  const auto jpeg = encode_jpeg_rgba_on_white(rgba, kWidth, kHeight, {});
  ASSERT_TRUE(jpeg.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));

  auto picture = std::make_shared<OpeningPicture>();
  const std::atomic<bool> dropped{false};
  PictureRowsWatch watch = opening_picture_watch(picture, &dropped);
  std::optional<OpeningPicture> at_look;
  const auto held = watch.after_strip;
  watch.after_strip = [&] {
    if (!at_look) {
      std::lock_guard hold(picture->lock);
      at_look.emplace();
      at_look->width = picture->width, at_look->height = picture->height, at_look->step = picture->step;
      at_look->preview_width = picture->preview_width, at_look->preview_height = picture->preview_height;
      at_look->preview = picture->preview, at_look->rows_done = picture->rows_done, at_look->whole = picture->whole;
    }
    held();
  };
  const auto doc = open_image_document(make_tile_store(nullptr, kMinCachePages), path, &dropped, &watch);
  ASSERT_TRUE(doc.has_value());

  ASSERT_TRUE(at_look.has_value());
  EXPECT_TRUE(at_look->whole);
  EXPECT_EQ(at_look->rows_done, 0u) << "rows came before the look";
  EXPECT_TRUE(opening_picture_levels(*at_look).empty()) << "a first look offered as the document";
  EXPECT_LE(worst_off_level(*at_look, *doc), 8) << "the look is not the picture";
  EXPECT_TRUE(picture->whole);
  EXPECT_EQ(picture->rows_done, kHeight);
  EXPECT_LE(worst_off_level(*picture, *doc), 1) << "the rows did not replace the look";
}

// A TIFF's first look: the picture's full width but a row a strip, fewer rows than the
// preview, each spread over several preview rows. Its rows get lighter from the top, so the
// preview must too, from the first row's grey to the last's: a preview row given another row's
// reduction (or none) breaks the ramp.
TEST(OpeningPicture, ALookWithFewerRowsThanThePreviewSpreadsEachRowInOrder) {
  constexpr std::uint32_t kWidth = 2 * kOpeningPreviewEdge + 1, kHeight = 1500, kLookRows = 6;
  std::vector<std::uint8_t> look(std::size_t{kWidth} * kLookRows * 4, 255);
  for (std::uint32_t y = 0; y < kLookRows; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      std::fill_n(&look[(std::size_t{y} * kWidth + x) * 4], 3, std::uint8_t(20 + 40 * y));
  OpeningPicture picture;
  begin_opening_picture(picture, kWidth, kHeight);
  take_opening_picture_look(picture, kWidth, kLookRows, look);
  ASSERT_GT(picture.preview_height, kLookRows);
  std::vector<int> greys;  // down the preview's middle column
  for (std::uint32_t py = 0; py < picture.preview_height; ++py) {
    const std::uint8_t* p = &picture.preview[(std::size_t{py} * picture.preview_width + picture.preview_width / 2) * 4];
    ASSERT_EQ(p[3], 255) << "row " << py << " has no look";
    greys.push_back(p[0]);
  }
  EXPECT_EQ(greys.front(), 20);
  EXPECT_EQ(greys.back(), 20 + 40 * int(kLookRows - 1));
  EXPECT_TRUE(std::ranges::is_sorted(greys)) << ::testing::PrintToString(greys);
}

// A layered file's stored picture, opaque, whose layers open as it shows them: the whole look is
// the document's picture, so its levels are offered as the canvas's first look and are the
// canvas's own at every level. The same look not marked so is a first look only.
TEST(OpeningPicture, AStoredPictureThatIsTheDocumentGivesTheCanvasItsLevels) {
  constexpr std::uint32_t kWidth = 2 * kOpeningPreviewEdge + 1, kHeight = 301;  // 4 pixels a side
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
      p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  test::TempFolder folder("quoril-opening-stored");
  const auto path = folder.path / "picture.png";
  const auto png = encode_png_rgba(rgba, kWidth, kHeight);
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  const std::atomic<bool> dropped{false};
  const auto doc = open_image_document(make_tile_store(nullptr, kMinCachePages), path, &dropped);
  ASSERT_TRUE(doc.has_value());

  OpeningPicture picture;
  begin_opening_picture(picture, kWidth, kHeight);
  take_opening_picture_look(picture, kWidth, kHeight, rgba);
  ASSERT_TRUE(picture.whole);
  EXPECT_TRUE(opening_picture_levels(picture).empty()) << "a look not said to be the document offered as it";
  picture.look_is_document = true;
  const auto levels = opening_picture_levels(picture);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front().level, 2u);
  for (const CoarsePicture& level : levels)
    EXPECT_LE(worst_off(level.rgba, level.width, *doc, level.level), 2) << "level " << level.level;
  // Another picture's size begun over it is no longer that document's look.
  begin_opening_picture(picture, kWidth, kHeight + 8);
  EXPECT_FALSE(picture.look_is_document);
}

// Opaque rows of one grey, kShadesWidth wide, and the grey a preview row shows.
constexpr std::uint32_t kShadesWidth = 600;
std::vector<std::uint8_t> shade_rows(std::uint8_t shade, std::uint32_t rows) {
  std::vector<std::uint8_t> rgba(std::size_t{kShadesWidth} * rows * 4, shade);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}
std::uint8_t shade_at(const OpeningPicture& picture, std::uint32_t row) {
  return picture.preview[std::size_t{row} * picture.preview_width * 4];
}

// Two strips' tiles are made at once and the look is made beside the decode: the strips may
// come out of order and the look after some of them. The rows done are only those with every
// row above them in, and a look that comes late covers only the rows still to come.
TEST(OpeningPicture, StripsOutOfOrderAndALateLookKeepTheRowsInPlace) {
  constexpr std::uint32_t kWidth = kShadesWidth, kHeight = 700;  // one preview pixel a picture pixel
  const auto strip = shade_rows;
  OpeningPicture picture;
  begin_opening_picture(picture, kWidth, kHeight);
  ASSERT_EQ(picture.step, 1u);
  take_opening_picture_rows(picture, 512, kHeight - 512, strip(30, kHeight - 512));
  take_opening_picture_rows(picture, 256, 256, strip(20, 256));
  EXPECT_EQ(picture.rows_done, 0u) << "rows below the first strip counted as done";
  // The progress shown counts them all the same: a picture decoded in bands moves on steadily.
  EXPECT_EQ(opening_picture_share(picture), float(kHeight - 256) / float(kHeight));
  take_opening_picture_look(picture, kWidth, kHeight, strip(200, kHeight));
  EXPECT_TRUE(picture.whole);
  EXPECT_EQ(opening_picture_share(picture), float(kHeight - 256) / float(kHeight));
  EXPECT_EQ(shade_at(picture, 0), 200);
  take_opening_picture_rows(picture, 0, 256, strip(10, 256));
  EXPECT_EQ(picture.rows_done, kHeight);
  EXPECT_EQ(opening_picture_share(picture), 1.0f);
  for (const auto& [row, shade] : {std::pair{0u, 10}, {300u, 20}, {kHeight - 1, 30}})
    EXPECT_EQ(shade_at(picture, row), shade) << "row " << row << ": the look went over the rows decoded";
}

// Rows a PNG's whole inflate showed ahead of their strips fill the preview from the top (the
// rows done stay those made into tiles); their strips, once the inflate ended whole, are those
// rows and leave the preview as it is, while after an inflate that did not end whole (libpng
// reads the file again) the strips' rows stand.
TEST(OpeningPicture, RowsShownDuringAnInflateStandUntilTheirStripsCome) {
  constexpr std::uint32_t kWidth = kShadesWidth, kHeight = 700;  // one preview pixel a picture pixel
  const auto strip = shade_rows;
  for (const bool ended_whole : {true, false}) {
    OpeningPicture picture;
    const std::atomic<bool> dropped{false};
    const PictureRowsWatch watch = opening_picture_watch(std::shared_ptr<OpeningPicture>(&picture, [](auto*) {}), &dropped);
    watch.size(kWidth, kHeight);
    watch.inflated(200);
    watch.inflated_rows(256, 256, strip(60, 256));  // not the next band down: left out
    EXPECT_EQ(picture.rows_seen, 0u);
    watch.inflated_rows(0, 256, strip(40, 256));
    watch.inflated_rows(256, 256, strip(50, 256));
    EXPECT_EQ(picture.rows_seen, 512u);
    EXPECT_EQ(picture.rows_done, 0u);
    EXPECT_EQ(shade_at(picture, 0), 40);
    EXPECT_EQ(shade_at(picture, 300), 50);
    EXPECT_EQ(opening_picture_share(picture), kInflateShare * 200.0f / float(kHeight)) << "shown rows counted as made";
    if (ended_whole) watch.inflated(kHeight);
    // Other shades than the rows shown, so which stood can be told.
    watch.rows(0, 256, strip(10, 256));
    watch.rows(256, 256, strip(20, 256));
    watch.rows(512, kHeight - 512, strip(30, kHeight - 512));
    EXPECT_EQ(picture.rows_done, kHeight);
    EXPECT_EQ(shade_at(picture, 0), ended_whole ? 40 : 10) << ended_whole;
    EXPECT_EQ(shade_at(picture, 300), ended_whole ? 50 : 20) << ended_whole;
    EXPECT_EQ(shade_at(picture, kHeight - 1), 30) << ended_whole;
  }
}

// Another picture of the same size saved over the one read ahead: the open reads it itself,
// and the loading picture starts over rather than showing the old rows and all of them done
// until the new rows come over them.
TEST(OpeningPicture, AFileSavedOverTheReadAheadStartsThePictureOver) {
  constexpr std::uint32_t kWidth = 300, kHeight = 400;
  const auto plain = [&](std::uint8_t shade) {
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, shade);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto png = encode_png_rgba(rgba, kWidth, kHeight);
    EXPECT_TRUE(png.has_value());
    return png.value_or(std::vector<std::uint8_t>{});
  };
  test::TempFolder folder("quoril-opening-picture");
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    const auto path = folder.path / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  };
  const auto path = write("picture.png", plain(40));
  auto early = start_early_picture_open(path);
  ASSERT_TRUE(early);
  finish_early_picture_read(*early->read);
  ASSERT_EQ(early->picture->rows_done, kHeight);
  const auto other = write("other.png", plain(220));
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

  const std::atomic<bool> dropped{false};
  PictureRowsWatch watch = opening_picture_watch(early->picture, &dropped);
  std::optional<std::uint32_t> done_at_size;
  watch.size = [&, size = watch.size](std::uint32_t width, std::uint32_t height) {
    size(width, height);
    std::lock_guard hold(early->picture->lock);
    if (!done_at_size) done_at_size = early->picture->rows_done;
  };
  auto opened = open_image_document(make_tile_store(nullptr, kMinCachePages), path, &dropped, &watch, early->read);
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(done_at_size);
  EXPECT_EQ(*done_at_size, 0u) << "the picture began with the old file's rows done";
  EXPECT_EQ(early->picture->rows_done, kHeight);
  EXPECT_LE(worst_off_level(*early->picture, *opened), 1) << "the picture shows the file read ahead";
}

// The open that waits for its picture to reach the screen goes on once a frame drew it, and at
// once when the window will never show it or the open is dropped; only a picture still to be
// drawn runs out the limit.
TEST(OpeningPicture, TheWaitForAFrameEndsWhenThePictureCannotShow) {
  struct Case {
    const char* what;
    bool presented, declined, dropped;
    std::chrono::milliseconds limit;
    OpeningShown ends;
  };
  for (const Case& c : {Case{"drawn by a frame", true, false, false, std::chrono::hours(1), OpeningShown::Shown},
                        Case{"declined by the window", false, true, false, std::chrono::milliseconds(50), OpeningShown::Declined},
                        Case{"its open dropped", false, false, true, std::chrono::milliseconds(50), OpeningShown::Dropped},
                        Case{"never drawn", false, false, false, std::chrono::milliseconds(1), OpeningShown::TimedOut}}) {
    OpeningPicture picture;
    begin_opening_picture(picture, 600, 400);
    picture.revision = 3;
    picture.presented = c.presented ? 3 : 2;
    picture.declined = c.declined;
    const std::atomic<bool> dropped{c.dropped};
    EXPECT_EQ(wait_until_opening_presented(picture, dropped, c.limit), c.ends) << c.what;
  }
}

}  // namespace
}  // namespace quoril
