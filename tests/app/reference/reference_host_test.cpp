// The App's reference board on a fake App: images loaded from files land on the live
// document's board and in its stored record, leave it unsaved until a save, follow their
// document across tabs, and refuse what they must with one notice; and where the separate
// Reference window opens.
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/reference/reference_host_state.h"
#include "app/app_fixture.h"
#include "records/reference_board_records.h"
#include "settings/app_settings.h"
#include "ui/gui/ui_rect.h"
#include "app/frame/reference_window.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

fs::path write_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 180);
  auto png = encode_embedded_png(rgba.data(), rgba.size(), w, h);
  EXPECT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  return path;
}

struct ReferenceHostTest : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-reference-host"};

  void SetUp() override { ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 64, 64, {}, false))); }
  const ReferenceBoard& board() { return reference_host(app).board; }
};

TEST_F(ReferenceHostTest, LoadedImagesReachTheDocumentsRecordAndFollowItsTab) {
  const fs::path big = write_png(folder.path / "big.png", 3000, 1500);
  EXPECT_FALSE(document_unsaved(*app.live));
  load_reference_images(app, {big});
  ASSERT_EQ(board().images.size(), 1u);
  // Shrunk to the board's side limit, kept in the record the next save writes.
  EXPECT_EQ(board().images[0].width, 2048u);
  EXPECT_EQ(board().images[0].height, 1024u);
  ASSERT_TRUE(app.live->content.reference_board.has_value());
  EXPECT_EQ(app.live->content.reference_board->images.size(), 1u);
  EXPECT_TRUE(document_unsaved(*app.live));
  EXPECT_FALSE(app.notice.has_value());
  mark_document_saved(*app.live);
  EXPECT_FALSE(document_unsaved(*app.live));

  // Another document shows its own (empty) board; coming back shows the first one's.
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 64, 64, {}, false)));
  bind_reference_board(app);
  EXPECT_TRUE(board().images.empty());
  activate_document_tab(app, 0);
  bind_reference_board(app);
  ASSERT_EQ(board().images.size(), 1u);
  EXPECT_EQ(board().images[0].width, 2048u);
  EXPECT_FALSE(document_unsaved(*app.live));  // showing the board again changes nothing
}

TEST_F(ReferenceHostTest, FailuresAndAFullBoardEndInOneNotice) {
  const fs::path good = write_png(folder.path / "good.png", 8, 8);
  std::ofstream(folder.path / "broken.png") << "not an image";
  load_reference_images(app, {folder.path / "broken.png", good});
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Reference import");
  EXPECT_TRUE(app.notice->body.starts_with("Could not load: broken.png (")) << app.notice->body;
  EXPECT_EQ(board().images.size(), 1u);

  app.notice.reset();
  std::vector<fs::path> many(kReferenceBoardMax + 1, good);
  load_reference_images(app, many);
  EXPECT_EQ(board().images.size(), kReferenceBoardMax);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->body,
            "The board is full, so 2 images could not be added. Remove some images and try again.");
}

TEST_F(ReferenceHostTest, DropsTakeOnlyImagesOverThePanel) {
  const fs::path good = write_png(folder.path / "drop.png", 8, 8);
  // The panel was never shown: no overlay, and the drop opens as a document as before.
  EXPECT_FALSE(hover_over_reference_panel_at(app, good, std::pair{10.0, 10.0}));
  EXPECT_FALSE(board().drop_hover);
  reference_host(app).board.drop_hover = true;
  EXPECT_FALSE(drop_on_reference_panel_at(app, good, std::pair{10.0, 10.0}));
  EXPECT_FALSE(board().drop_hover);  // a drop ends the hover
  reference_host(app).board.drop_hover = true;
  EXPECT_TRUE(hover_over_reference_panel_at(app, std::nullopt, std::nullopt));  // the drag left
  EXPECT_FALSE(board().drop_hover);
  // On the Reference window anything but an image is refused.
  drop_on_reference_window(app, folder.path / "notes.txt");
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Unsupported file");
  EXPECT_EQ(app.notice->body,
            "notes.txt can't be added to the Reference board.\n\nDrop an image (.png, .jpg, .jpeg, .gif, .webp, .bmp, "
            ".tga, .tif, or .tiff).");
  EXPECT_TRUE(board().images.empty());
  drop_on_reference_window(app, good);
  EXPECT_EQ(board().images.size(), 1u);
  // A drag over the Reference window highlights the board for images alone, and off again
  // when it leaves.
  EXPECT_FALSE(hover_over_reference_window(app, folder.path / "notes.txt"));
  EXPECT_TRUE(hover_over_reference_window(app, folder.path / "LATER.TIFF"));
  EXPECT_TRUE(board().drop_hover);
  EXPECT_FALSE(hover_over_reference_window(app, good)) << "no change while it stays over";
  EXPECT_TRUE(hover_over_reference_window(app, std::nullopt));
  EXPECT_FALSE(board().drop_hover);
  // Without a document nothing is added.
  app.live.reset();
  bind_reference_board(app);
  drop_on_reference_window(app, good);
  EXPECT_TRUE(board().images.empty());
  EXPECT_FALSE(hover_over_reference_window(app, good)) << "no highlight without a document";
}

TEST_F(ReferenceHostTest, PastedImagesAreShrunkCheckedAndRefusedOnAFullBoard) {
  const std::vector<std::uint8_t> wide(std::size_t{4000} * 1000 * 4, 90);
  paste_into_reference_board(app, wide, 4000, 1000);
  ASSERT_EQ(board().images.size(), 1u);
  EXPECT_EQ(board().images[0].width, 2048u);
  EXPECT_EQ(board().images[0].height, 512u);
  ASSERT_TRUE(app.live->content.reference_board.has_value());
  EXPECT_TRUE(document_unsaved(*app.live));

  // Pixels shorter than their size, or a size whose bytes overflow, are ignored quietly.
  paste_into_reference_board(app, std::vector<std::uint8_t>(10), 4, 4);
  paste_into_reference_board(app, std::vector<std::uint8_t>(64), std::uint64_t{1} << 40, std::uint64_t{1} << 40);
  EXPECT_EQ(board().images.size(), 1u);
  EXPECT_FALSE(app.notice.has_value());

  const std::vector<std::uint8_t> small(4 * 4 * 4, 7);
  while (board().images.size() < kReferenceBoardMax) paste_into_reference_board(app, small, 4, 4);
  EXPECT_FALSE(app.notice.has_value());
  paste_into_reference_board(app, small, 4, 4);
  EXPECT_EQ(board().images.size(), kReferenceBoardMax);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Reference paste");
  EXPECT_EQ(app.notice->body, "The board is full, so the image could not be added. Remove some images and try again.");
}

TEST_F(ReferenceHostTest, PasteGoesToTheBoardOnlyWhileThePanelSaysThePointerIsOverIt) {
  reference_host(app).board.paste_target = true;
  EXPECT_TRUE(reference_paste_target(app));
  // A new frame forgets it until the panel, drawn again, sets it.
  reference_frame_started(app);
  EXPECT_FALSE(reference_paste_target(app));
  reference_host(app).board.paste_target = true;
  set_reference_popped_out(app, true);  // the board left the panel
  EXPECT_FALSE(reference_paste_target(app));
  set_reference_popped_out(app, false);
  reference_host(app).board.paste_target = true;
  app.live.reset();
  EXPECT_FALSE(reference_paste_target(app));
}

// The window frame sent as packed numbers is kept for the next opening, a negative position
// (a display left of the main one) included; a frame without area keeps the one before.
TEST_F(ReferenceHostTest, TheWindowFrameIsKeptFromItsPackedNumbers) {
  const auto packed = [](std::int32_t x, std::int32_t y) {
    return std::uint64_t{static_cast<std::uint32_t>(x)} | std::uint64_t{static_cast<std::uint32_t>(y)} << 32;
  };
  run_app_action(app, make_action<ActionTag::SetReferenceWindowGeometry>(payload::U64U32{packed(-1200, 40), 640u | 480u << 16}));
  EXPECT_EQ(app.settings.reference_popout_geometry, (ReferencePopoutGeometry{-1200, 40, 640, 480}));
  run_app_action(app, make_action<ActionTag::SetReferenceWindowGeometry>(payload::U64U32{packed(5, 5), 640u}));
  EXPECT_EQ(app.settings.reference_popout_geometry, (ReferencePopoutGeometry{-1200, 40, 640, 480}));
  EXPECT_FALSE(take_dispatch_status(app).has_value());
}

// The board pulled out of the main window opens its window where it was let go; when the
// window is already open it is only brought to the front.
TEST_F(ReferenceHostTest, APopOutOpensTheWindowAtThePointWhereTheBoardWasLetGo) {
  run_app_action(app, AppAction{ActionTag::PopOutReferenceBoard, RecordPayload::of(UiPoint{1290, 300})});
  auto ask = take_reference_window_request(app);
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->kind, ReferenceWindowRequest::OpenAtPoint);
  EXPECT_EQ(ask->x, 1290);
  EXPECT_EQ(ask->y, 300);

  set_reference_popped_out(app, true);
  run_app_action(app, AppAction{ActionTag::PopOutReferenceBoard, RecordPayload::of(UiPoint{10, 10})});
  ask = take_reference_window_request(app);
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->kind, ReferenceWindowRequest::BringToFront);
  EXPECT_FALSE(take_dispatch_status(app).has_value());
}

TEST(ReferenceWindowPlacement, FollowsThePointerTheStoredPlaceAndTheDisplays) {
  const DisplayRef screen{"DP-1", 0, 0, 2560, 1440};
  const std::vector<DisplayRef> displays{screen};
  using Geometry = std::optional<ReferencePopoutGeometry>;
  struct Case {
    bool at_point;
    Geometry stored;
    ReferencePlacement expected;
  };
  const Case cases[] = {
      // At the pointer (100, 50) points over a main window at (200, 300), 2 pixels a point.
      {true, std::nullopt, {PixelPoint{340, 380}, std::nullopt}},
      {true, ReferencePopoutGeometry{0, 0, 0, 600}, {PixelPoint{340, 380}, PixelSize{1, 600}}},
      // The stored centre on no display: 900 x 700 centred on the primary one.
      {false, ReferencePopoutGeometry{5000, 5000, 800, 600}, {PixelPoint{830, 370}, PixelSize{900, 700}}},
      {false, ReferencePopoutGeometry{2400, 100, 800, 600}, {PixelPoint{830, 370}, PixelSize{900, 700}}},
      // On the display: moved left to stay on it, size kept.
      {false, ReferencePopoutGeometry{2000, 100, 800, 600}, {PixelPoint{1760, 100}, PixelSize{800, 600}}},
      {false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const ReferencePlacement got =
        reference_window_placement(c.at_point, {100.0f, 50.0f}, PixelPoint{200, 300}, 2.0, c.stored, displays, screen);
    EXPECT_EQ(got, c.expected) << (c.stored ? c.stored->x : -1);
  }
}

}  // namespace
}  // namespace quoril
