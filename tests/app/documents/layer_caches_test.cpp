// The one compositor of the window keeps caches made from the live document's layer list (the
// render list, clip flags, bind caches, lookup textures). Documents and Book pages count their
// revisions apart, so two of them can stand at the same revision with different layers: after
// every switch (open beside, tab change, close and continue, Book page change, an undo of a
// layer added or deleted in another document) the canvas must show the live document's own
// layers. Each composite on the headless GPU is compared with the CPU reference of that
// document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/app_fixture.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/app_gpu.h"
#include "app/live_document.h"
#include "book/book_state.h"
#include "canvas/compositor.h"
#include "canvas/cpu/reference_composite.h"
#include "document/layers.h"
#include "tiles/tile.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 256;

// A layer of one translucent colour over the whole 256 x 256 canvas (premultiplied bytes).
Layer colour_layer(App& app, DocumentLayers& doc, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r / 2;
    px[i + 1] = g / 2;
    px[i + 2] = b / 2;
    px[i + 3] = 128;
  }
  Layer l;
  l.id = doc.next_layer_id++;
  l.name = "colour";
  l.tiles.push_back(tile_from_pixels(app.store, px));
  return l;
}

// A document over the paper with `layers` translucent colour layers, at the given revision
// (new and opened documents start their counts alike).
std::unique_ptr<OpenDocument> layered_document(App& app, std::size_t layers, std::uint8_t seed,
                                               std::uint64_t revision) {
  auto doc = test::make_document(app, kSide, kSide, std::nullopt, true);
  DocumentLayers& l = doc->content.layers_state;
  for (std::size_t i = 0; i < layers; ++i)
    l.layers.push_back(colour_layer(app, l, std::uint8_t(seed + 70 * i), std::uint8_t(255 - seed - 50 * i),
                                    std::uint8_t(30 * i + seed / 2)));
  l.active_layer = l.layers.size() - 1;
  l.selected_layers = {l.active_layer};
  l.revision = revision;
  return doc;
}

struct LayerCaches : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  void SetUp() override {
    if (!test::attach_headless_gpu(app, kSide, kSide)) GTEST_SKIP() << "no headless GPU device";
  }
  // The live document composited whole through the window's compositor, as the frame does,
  // against its CPU reference: the largest byte difference.
  int shown_against_reference() {
    EXPECT_NE(app.live, nullptr);
    if (!app.live) return 999;
    Compositor& c = *app.gpu->compositor;
    const DocumentLayers& doc = app.live->content.layers_state;
    if (c.width != app.live->content.width || c.height != app.live->content.height)
      reset_canvas(c, app.live->content.width, app.live->content.height);
    mark_all_tiles_dirty(c);
    CompositeInputs in;
    in.tile_budget = 1u << 20;
    EXPECT_TRUE(composite_canvas(c, doc, in).has_value());
    auto gpu_px = read_back_composite(c);
    auto cpu_px = reference_composite(ReferenceInputs{&doc, app.live->content.width, app.live->content.height});
    EXPECT_TRUE(gpu_px && cpu_px);
    if (!gpu_px || !cpu_px || gpu_px->size() != cpu_px->size()) return 999;
    int worst = 0;
    for (std::size_t i = 0; i < gpu_px->size(); ++i) worst = std::max(worst, std::abs(int((*gpu_px)[i]) - int((*cpu_px)[i])));
    return worst;
  }
  std::size_t live_layers() const { return app.live ? app.live->content.layers_state.layers.size() : 0; }
};

TEST_F(LayerCaches, EverySwitchShowsTheLiveDocumentsOwnLayers) {
  constexpr int kTolerance = 2;
  // Open beside: four layers, then two, both at revision 7.
  ASSERT_TRUE(install_document_in_new_tab(app, layered_document(app, 4, 20, 7)));
  EXPECT_LE(shown_against_reference(), kTolerance) << "four layers";
  ASSERT_TRUE(install_document_in_new_tab(app, layered_document(app, 1, 200, 7)));
  ASSERT_EQ(live_layers(), 2u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "opened beside at the same revision";

  // Tab change back and forth.
  activate_document_tab(app, 0);
  ASSERT_EQ(live_layers(), 5u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "tab change to the larger list";
  activate_document_tab(app, 1);
  EXPECT_LE(shown_against_reference(), kTolerance) << "tab change to the smaller list";

  // A layer added in the small document, a switch, and its undo after coming back: the
  // revision moves on while the count falls.
  run_app_action(app, make_action<ActionTag::NewLayer>());
  ASSERT_EQ(live_layers(), 3u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "after New Layer";
  activate_document_tab(app, 0);
  EXPECT_LE(shown_against_reference(), kTolerance) << "the other tab after New Layer";
  activate_document_tab(app, 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_EQ(live_layers(), 2u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "New Layer undone across a switch";
  // And a deleted layer brought back by undo across a switch.
  activate_document_tab(app, 0);
  run_app_action(app, make_action<ActionTag::DeleteLayer>());
  ASSERT_EQ(live_layers(), 4u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "after Delete Layer";
  activate_document_tab(app, 1);
  EXPECT_LE(shown_against_reference(), kTolerance);
  activate_document_tab(app, 0);
  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_EQ(live_layers(), 5u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "Delete Layer undone across a switch";

  // Close and continue: the large tab closes and the small one carries on.
  remove_document_tab(app, 0);
  ASSERT_EQ(app.tabs.size(), 1u);
  ASSERT_EQ(live_layers(), 2u);
  EXPECT_LE(shown_against_reference(), kTolerance) << "closed and continued";
  ASSERT_TRUE(install_document_in_new_tab(app, layered_document(app, 3, 90, app.live->content.layers_state.revision)));
  EXPECT_LE(shown_against_reference(), kTolerance) << "a new document at the closed one's revision";
}

// Two documents with the same layer and folder counts at the same revision differ only in
// which list they are: the second shown after the first must show its own folder (which
// layers it holds, hidden or not), not the first one's render list.
TEST_F(LayerCaches, DocumentsOfTheSameCountsAtTheSameRevisionShowTheirOwn) {
  auto first = layered_document(app, 3, 20, 9);
  auto second = layered_document(app, 3, 160, 9);
  const auto put_in_folder = [](OpenDocument& doc, std::size_t from, bool visible) {
    DocumentLayers& l = doc.content.layers_state;
    l.folders.push_back(FolderNode{.id = 900, .opacity = 0.6f, .visible = visible});
    l.layers[from].folder = l.layers[from + 1].folder = 900;
  };
  put_in_folder(*first, 1, true);
  put_in_folder(*second, 2, false);
  ASSERT_TRUE(install_document_in_new_tab(app, std::move(first)));
  EXPECT_LE(shown_against_reference(), 2) << "the first document";
  ASSERT_TRUE(install_document_in_new_tab(app, std::move(second)));
  EXPECT_LE(shown_against_reference(), 2) << "the second, opened beside";
  for (const std::size_t tab : {0u, 1u, 0u}) {
    activate_document_tab(app, tab);
    EXPECT_LE(shown_against_reference(), 2) << "tab " << tab + 1 << " after a switch";
  }
}

TEST_F(LayerCaches, BookPagesOfDifferentLayerCountsShowTheirOwn) {
  NewBookSettings s;
  s.page_width = kSide;
  s.page_height = kSide;
  s.dpi = 150.0f;
  s.paper_color = Rgb8{255, 255, 255};
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(s)));
  ASSERT_TRUE(app.book_open);
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  ASSERT_EQ(open_book(app)->pages.size(), 3u);
  // Page 1 gets three layers, page 3 one; each page's revision is set alike.
  const std::pair<std::size_t, std::size_t> plan[] = {{0, 3}, {2, 1}};
  for (const auto& [page, layers] : plan) {
    run_app_action(app, make_action<ActionTag::OpenBookPage>(std::uint64_t{page}));
    ASSERT_EQ(open_book(app)->active_page, page);
    DocumentLayers& l = app.live->content.layers_state;
    for (std::size_t i = 0; i < layers; ++i) l.layers.push_back(colour_layer(app, l, std::uint8_t(40 * page + 60 * i), 90, 200));
    l.active_layer = l.layers.size() - 1;
    l.selected_layers = {l.active_layer};
    l.revision = 11;
    EXPECT_LE(shown_against_reference(), 2) << "page " << page + 1;
  }
  for (const std::size_t page : {0u, 2u, 1u, 0u, 2u}) {
    run_app_action(app, make_action<ActionTag::OpenBookPage>(std::uint64_t{page}));
    ASSERT_EQ(open_book(app)->active_page, page);
    EXPECT_LE(shown_against_reference(), 2) << "back on page " << page + 1;
  }
}

}  // namespace
}  // namespace quoril
