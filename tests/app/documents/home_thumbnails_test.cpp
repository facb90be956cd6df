// Home screen thumbnail upkeep on a fake App: quiet opens, their pace and cap, and the
// thumbnail channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "app/documents/document_new.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/home_thumbnails.h"
#include "app/live_document.h"
#include "app/app_gpu.h"
#include "canvas/composite_keep.h"
#include "canvas/compositor.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/image_import.h"
#include "app/app_fixture.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HomeRecentEntry entry(const fs::path& path, bool with_thumb = false) {
  HomeRecentEntry e;
  e.path = path;
  if (with_thumb) e.thumb = "t.png";
  return e;
}

TEST(HomeThumbnails, TheCandidateIsTheFirstReadableUntriedEntryWithoutAThumbnail) {
  const std::vector<HomeRecentEntry> entries{entry("/a", true), entry("/missing"), entry("/tried"), entry("/b"),
                                             entry("/c")};
  auto size_of = [](const fs::path& p) -> std::optional<std::uint64_t> {
    if (p == "/missing") return std::nullopt;
    return 10;
  };
  EXPECT_EQ(next_quiet_open_candidate(entries, {"/tried"}, size_of), fs::path("/b"));
  EXPECT_EQ(next_quiet_open_candidate(entries, {"/tried", "/./b", "/c"}, size_of), std::nullopt);
}

TEST(HomeThumbnails, TheLoaderWalksEntriesWithThumbnailsNotYetKnown) {
  auto named = [](const fs::path& path, std::optional<std::string> thumb) {
    HomeRecentEntry e;
    e.path = path;
    e.thumb = std::move(thumb);
    return e;
  };
  // Two texts for one file are two keys: the key is over the path's bytes as stored.
  const std::vector<HomeRecentEntry> entries{named("/w/a.quoril", "a.png"), named("/w/none.quoril", std::nullopt),
                                             named("/w/./a.quoril", "a2.png"), named("/w/b.quoril", "../b.png"),
                                             named("/w/c.quoril", "c.png")};
  const std::unordered_set<std::uint64_t> known{home_thumbnail_key("/w/c.quoril")};
  std::vector<MissingThumbnail> walked;
  std::size_t cursor = 0;
  while (auto next = next_missing_thumbnail(entries, known, "/thumbs", cursor)) walked.push_back(*next);
  EXPECT_EQ(walked, (std::vector<MissingThumbnail>{{home_thumbnail_key("/w/a.quoril"), "/thumbs/a.png"},
                                                   {home_thumbnail_key("/w/./a.quoril"), "/thumbs/a2.png"}}));
  EXPECT_NE(walked[0].key, walked[1].key);
  EXPECT_EQ(cursor, entries.size());
}

// Steps the upkeep at one instant until the quiet open on its way has given its picture.
void settle_quiet_open(App& app, Instant at) {
  for (const test::HangDeadline deadline; app.home.quiet_opening && deadline.left();) {
    std::this_thread::sleep_for(1ms);
    quiet_open_for_thumbnail(app, at);
  }
  ASSERT_FALSE(app.home.quiet_opening) << "the quiet open never finished";
}

TEST(HomeThumbnails, EightQuietOpensPerRunAtLeastSevenTenthsOfASecondApart) {
  test::TempFolder folder("quoril-home-thumbs");
  test::FakeApp f;
  App& app = f.app;
  for (int i = 0; i < 10; ++i) {
    const fs::path path = folder.path / ("d" + std::to_string(i) + ".quoril");
    test::write_solid_document(path, 32, 32, std::uint8_t(9 + i), 9, 9);
    app.settings.home_recent.push_back(entry(path));
  }
  const auto recents = app.settings.home_recent;
  app.home_visible = true;  // quiet opens run only behind the Home screen
  Instant now{};
  quiet_open_for_thumbnail(app, now);
  EXPECT_EQ(app.home.quiet_opens, 1u);
  EXPECT_TRUE(app.home.quiet_opening) << "read on a worker";
  settle_quiet_open(app, now);
  quiet_open_for_thumbnail(app, now + 699ms);  // too soon
  EXPECT_EQ(app.home.quiet_opens, 1u);
  for (int i = 1; i < 20; ++i) {
    quiet_open_for_thumbnail(app, now + i * 700ms);
    settle_quiet_open(app, now + i * 700ms);
  }
  EXPECT_EQ(app.home.quiet_opens, 8u);
  EXPECT_EQ(app.home.tried.size(), 8u);
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_FALSE(app.live);
  EXPECT_FALSE(app.notice);
  // A quiet open adds no recents; it gives the entry its thumbnail, of the document's pixels.
  ASSERT_EQ(app.settings.home_recent.size(), recents.size());
  for (std::size_t i = 0; i < recents.size(); ++i) EXPECT_EQ(app.settings.home_recent[i].path, recents[i].path);
  if (home_thumbnail_folder()) {
    EXPECT_EQ(app.settings.home_recent[0].thumb, home_thumbnail_file_name(recents[0].path));
    EXPECT_FALSE(app.settings.home_recent[9].thumb.has_value());  // past the eight of this run
    ASSERT_EQ(app.home.arrived.size(), 8u);
    for (const HomeThumbnail& t : app.home.arrived) {
      const auto at = std::find_if(recents.begin(), recents.end(), [&](const HomeRecentEntry& e) { return e.path == t.path; });
      ASSERT_NE(at, recents.end());
      ASSERT_EQ(t.width, 32u);
      ASSERT_EQ(t.rgba.size(), 32u * 32u * 4u);
      EXPECT_EQ(t.rgba[0], 9 + (at - recents.begin())) << t.path;
      EXPECT_EQ(t.rgba[3], 255);
    }
  }
  EXPECT_TRUE(app.settings.recent_files.empty());

  // While a document is open nothing is opened quietly.
  test::FakeApp g;
  g.app.settings.home_recent = recents;
  g.app.home_visible = true;
  new_document_command(g.app, NewDocumentSpec{64, 48});
  quiet_open_for_thumbnail(g.app, now);
  EXPECT_EQ(g.app.home.quiet_opens, 0u);
  ASSERT_EQ(g.app.tabs.size(), 1u);
  EXPECT_EQ(g.app.live->content.width, 64u);
  EXPECT_FALSE(document_unsaved(*g.app.live));
}

TEST(HomeThumbnails, AQuietOpenLeavesAPictureTheEntryGotMeanwhile) {
  test::TempFolder folder("quoril-home-meanwhile");
  test::FakeApp f;
  App& app = f.app;
  const fs::path path = folder.path / "opened.quoril";
  test::write_solid_document(path, 32, 32, 40, 40, 40);
  app.settings.home_recent.push_back(entry(path));
  app.home_visible = true;
  quiet_open_for_thumbnail(app, Instant{});
  ASSERT_TRUE(app.home.quiet_opening);
  app.settings.home_recent[0].thumb = "newer.png";  // the file was opened or saved meanwhile
  settle_quiet_open(app, Instant{});
  EXPECT_EQ(app.settings.home_recent[0].thumb, "newer.png");
  EXPECT_TRUE(app.home.arrived.empty());
}

// A quit stops a live document's picture inside its composite (which looks before every row of
// tiles, the first included): the worker ends with nothing, and the frame that collects it
// stores no half-made picture over the entry's old one.
TEST(HomeThumbnails, AStoppedLivePictureEndsWithNothingStored) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  test::FakeApp f;
  App& app = f.app;
  const fs::path path = "/nowhere/large.quoril";
  app.live = test::make_document(app, 4096, 4096, path, false);
  composite_home_picture_on_worker(app, path);
  ASSERT_EQ(app.home.live_pictures.size(), 1u);
  HomePictureJob& job = *app.home.live_pictures[0];
  job.thread.request_stop();
  job.thread.join();
  {
    std::lock_guard hold(job.lock);
    EXPECT_TRUE(job.done);
    EXPECT_TRUE(job.rgba.empty()) << "a stopped composite gives no picture";
  }
  quiet_open_for_thumbnail(app, Instant{});
  EXPECT_TRUE(app.home.live_pictures.empty());
  EXPECT_TRUE(app.home.arrived.empty());
}

// A thumbnail still being written as the App goes (a quit) is written whole before the App is
// gone: nothing writes into the settings folder after it, and no part-written file is left.
TEST(HomeThumbnails, AThumbnailBeingWrittenAsTheAppGoesIsPutInPlaceWholeFirst) {
  const auto folder = home_thumbnail_folder();
  if (!folder) GTEST_SKIP() << "no settings folder for Home pictures";
  // In the settings folder the rest of the program uses (recovery removes thumbnails there).
  EXPECT_EQ(folder->parent_path(), settings_folder());
  const fs::path path = "/nowhere/noisy.quoril";
  // Noise, so the picture takes its encoder a while: the App goes while it is being written.
  constexpr std::uint32_t kSide = 1024;
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  std::uint32_t seed = 12345;
  for (auto& byte : rgba) byte = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  {
    test::FakeApp f;
    store_home_thumbnail(f.app, path, rgba, kSide, kSide);
  }
  const fs::path file = *folder / home_thumbnail_file_name(path);
  // The folder is the process's: other tests' thumbnails may be there, but no staging file.
  for (const auto& e : fs::directory_iterator(*folder))
    EXPECT_EQ(e.path().extension(), ".png") << e.path() << " was left part-written";
  const auto image = load_raster_image(file);
  ASSERT_TRUE(image.has_value()) << "the thumbnail was not written whole as the App went: " << image.error();
  EXPECT_EQ(image->width, kSide);
  EXPECT_EQ(image->height, kSide);
  EXPECT_TRUE(image->pixels == rgba) << "the thumbnail's pixels differ from the picture";
}

// A canvas small enough to be pictured at full size gets its Home picture from the screen even
// when the window holds no full-size composite of it (zoomed out, or in on a part of it), in
// straight colour whether the canvas is opaque or translucent (the composite read for it is
// straight already, and taken to straight again it came out too light).
// The live document as the front tab (id 7) of a window zoomed out: no full-size level held.
Compositor& show_in_tab_seven(App& app, const fs::path& path) { return test::show_zoomed_out_in_tab(app, 7, path); }

TEST(HomeThumbnails, ASmallCanvasIsPicturedFromTheScreenWithNoFullSizeCompositeHeld) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  constexpr std::uint32_t kWide = 300, kHigh = 200;
  for (const std::array<std::uint8_t, 4> colour : {std::array<std::uint8_t, 4>{0, 0, 255, 255},
                                                   std::array<std::uint8_t, 4>{40, 90, 128, 64}}) {
    SCOPED_TRACE(int(colour[3]));
    test::FakeApp f;
    App& app = f.app;
    if (!test::attach_headless_gpu(app, kWide, kHigh)) GTEST_SKIP() << "no headless GPU";
    const fs::path path = "/nowhere/small.quoril";
    app.live = test::make_document(app, kWide, kHigh, path, false);
    std::vector<std::uint8_t> px(std::size_t{kTileSize} * kTileSize * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::copy(colour.begin(), colour.end(), px.begin() + i);
    straight_to_tile_rgba8(px);
    for (auto& t : app.live->content.layers_state.layers[0].tiles) t = tile_from_pixels(app.store, px);
    Compositor& c = show_in_tab_seven(app, path);
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}));
    app.canvas_needs_composite = false;
    app.home.from_screen.push_back({7, path});
    take_home_pictures_from_screen(app, false);
    ASSERT_EQ(app.home.arrived.size(), 1u);
    const HomeThumbnail& picture = app.home.arrived[0];
    const auto [tw, th] = home_thumbnail_size(kWide, kHigh);
    EXPECT_EQ(picture.width, tw);
    EXPECT_EQ(picture.height, th);
    ASSERT_EQ(picture.rgba.size(), std::size_t{tw} * th * 4);
    for (const std::size_t p : {std::size_t{0}, std::size_t{tw} * th - 1, std::size_t{tw} * (th / 2) + tw - 10})
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(int(picture.rgba[p * 4 + k]), int(colour[k]), 2) << "pixel " << p << " channel " << k;
  }
}

// A tab brought back holds its unchanged tiles at the levels it kept, composited no further: its
// picture for Home, read from one of those levels, is taken without waiting for them.
TEST(HomeThumbnails, ATabBroughtBackIsPicturedFromTheLevelsItKept) {
  if (!home_thumbnail_folder()) GTEST_SKIP() << "no settings folder for Home pictures";
  constexpr std::uint32_t kWide = 2560, kHigh = 2304;
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, kWide, kHigh)) GTEST_SKIP() << "no headless GPU";
  const fs::path path = "/nowhere/large.quoril";
  app.live = test::make_document(app, kWide, kHigh, path, false);
  Compositor& c = show_in_tab_seven(app, path);
  const DocumentLayers& doc = app.live->content.layers_state;
  mark_all_tiles_dirty(c);
  ASSERT_TRUE(composite_canvas(c, doc, {}));
  app.canvas_needs_composite = false;
  const auto [tw, th] = home_thumbnail_size(kWide, kHigh);
  const std::uint32_t level = composite_level_covering(c, tw, th);
  ASSERT_GE(level, 1u);
  ASSERT_TRUE(test::bring_back_at_level(c, doc, level));
  ASSERT_GT(dirty_tile_count(c), 0u) << "the tiles were composited again: nothing is held";
  app.home.from_screen.push_back({7, path});
  take_home_pictures_from_screen(app, false);
  ASSERT_EQ(app.home.arrived.size(), 1u) << "the picture waited for tiles the levels already show";
  EXPECT_EQ(app.home.arrived[0].width, tw);

  // Kept only at a coarser level than the picture's (a view zoomed far out): the picture does
  // not take the look magnified from it, nor wait for a zoom or an edit; its tiles composite in
  // the frames after it asked, and it is taken from their composite.
  ASSERT_TRUE(test::bring_back_at_level(c, doc, level + 1));
  CompositeInputs shown;
  shown.view_level = level + 1;
  ASSERT_EQ(tiles_awaiting_composite(c), 0u);
  const std::vector<std::uint8_t> first = std::exchange(app.home.arrived, {})[0].rgba;
  app.home.from_screen.push_back({7, path});
  take_home_pictures_from_screen(app, false);
  EXPECT_TRUE(app.home.arrived.empty()) << "pictured from a look, not the composite";
  EXPECT_GT(tiles_awaiting_composite(c), 0u) << "the tiles held were not asked for";
  ASSERT_TRUE(composite_canvas(c, doc, shown));
  ASSERT_EQ(dirty_tile_count(c), 0u);
  take_home_pictures_from_screen(app, false);
  ASSERT_EQ(app.home.arrived.size(), 1u);
  EXPECT_EQ(app.home.arrived[0].rgba, first) << "the same canvas pictured otherwise";
}

TEST(HomeThumbnails, FinishedThumbnailsReachTheInterfaceAndTheChannelEndsWithItsSenders) {
  test::FakeApp f;
  App& app = f.app;
  auto [sender, receiver] = make_channel<HomeThumbnail>();
  app.home.channel = std::make_unique<Receiver<HomeThumbnail>>(std::move(receiver));
  std::vector<std::string> uploaded;
  app.home.set_home_thumb_texture = [&](App&, HomeThumbnail t) { uploaded.push_back(t.name); };
  ASSERT_TRUE(sender.send(HomeThumbnail{"/a.quoril", "a.png", 1, 1, {0, 0, 0, 255}}));
  ASSERT_TRUE(sender.send(HomeThumbnail{"/b.quoril", "b.png", 1, 1, {0, 0, 0, 255}}));
  drain_home_thumbnails(app);
  EXPECT_EQ(uploaded, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(app.home.channel);
  { auto gone = std::move(sender); }
  drain_home_thumbnails(app);
  EXPECT_FALSE(app.home.channel);
}

TEST(HomeThumbnails, NewDocumentsRefuseImpossibleSizes) {
  test::FakeApp f;
  new_document_command(f.app, NewDocumentSpec{0, 10});
  new_document_command(f.app, NewDocumentSpec{16385, 10});
  EXPECT_TRUE(f.app.tabs.empty());
  ASSERT_TRUE(f.app.notice);
  EXPECT_EQ(f.app.notice->title, "Could not create document");
}

}  // namespace
}  // namespace quoril
