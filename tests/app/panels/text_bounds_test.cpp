// Every kind of vector text (point, in a box, along a path, each placed by its transform and
// one inside a moved group) is measured by its laid-out letters and a text box by its frame
// wherever the program asks where an object lies: an artboard made from or fitted to the
// selection, alignment, the selection's box, an object set's export region, and a click on it.
// A raster layer chosen in the Layers panel with no object chosen is measured for an artboard
// made from or fitted to the selection: a Text tool layer by its laid-out text, any other by
// its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/export_sets_host.h"
#include "app/panels/vector_panel_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/paper_and_artwork.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/vector_tools_parts.h"
#include "document/layer_tree.h"
#include "records/doc_restore_records.h"
#include "tiles/tile.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"
#include "ui/commands/localisation.h"
#include "vector/commands/object_align.h"
#include "vector/geometry/node_bounds.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

constexpr std::uint64_t kReference = 1;  // a small square far left, for alignment

struct TextKind {
  const char* name;
  std::uint64_t text;                // the text object's id
  std::uint64_t top;                 // the top-level node a click picks (the text, or its group)
  std::vector<std::uint64_t> chosen;  // what the user selects: the text, with its path when on one
  std::optional<BoundsRect> frame;    // a text box's frame on the canvas
};

struct TextBounds : ::testing::Test {
  test::TempFolder folder{"quoril-text-bounds"};
  std::filesystem::path path = folder.path / "texts.quoril";
  test::FakeApp fake;
  App& app = fake.app;
  std::uint64_t layer = 0;
  VectorPoint first_letter_middle{};  // the middle of the box of the path text's first letter

  void SetUp() override {
    set_ui_language("en-US");
    test::write_paper_and_artwork(path, {}, 100, 1400, 900);
    ASSERT_FALSE(HasFatalFailure());
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live && app.live->content.carried);
    if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts";
    FontRegistry& fonts = text_font_registry(app);
    VectorNodeList nodes{make_vector_node(test::filled_rectangle(kReference, 20, 20, 30, 30, {0, 0, 0, 255}))};
    // Point text, moved by its own transform and by its group's.
    VectorGroup group;
    group.id = 2;
    group.transform = {1, 0, 0, 1, 30, 20};
    group.children.push_back(make_vector_node(test::text_object(fonts, 3, "Quoril label", 24, 700, 500)));
    nodes.push_back(make_vector_node(std::move(group)));
    // Text in a box.
    {
      VectorObject area = test::text_object(fonts, 4, "Words in a box", 24, 0, 0);
      LiveText text = std::get<LiveText>(*area.live);
      text.layout = TextLayoutKind::Area;
      text.width = 220;
      text.height = 90;
      area.subpaths = layout_vector_text(fonts, text);
      area.live = LiveData{text};
      area.transform = {1, 0, 0, 1, 300, 600};
      nodes.push_back(make_vector_node(std::move(area)));
    }
    // Text along a baseline, and the path it was placed on.
    {
      const std::vector<VectorPoint> baseline{{0, 0}, {150, -40}, {300, 0}};
      VectorObject on_path = test::text_object(fonts, 5, "Along the line", 24, 0, 0);
      LiveText text = std::get<LiveText>(*on_path.live);
      text.layout = TextLayoutKind::OnPath;
      text.baseline = baseline;
      on_path.subpaths = layout_vector_text(fonts, text);
      on_path.live = LiveData{text};
      on_path.transform = {1, 0, 0, 1, 900, 300};
      ASSERT_FALSE(on_path.subpaths.empty());
      BoundsRect letter{1e9f, 1e9f, -1e9f, -1e9f};
      for (const Anchor& a : on_path.subpaths.front().anchors)
        letter = {std::fmin(letter[0], a.pos[0]), std::fmin(letter[1], a.pos[1]), std::fmax(letter[2], a.pos[0]),
                  std::fmax(letter[3], a.pos[1])};
      first_letter_middle = {(letter[0] + letter[2]) / 2 + 900, (letter[1] + letter[3]) / 2 + 300};
      VectorObject line;
      line.id = 6;
      SubPath sp;
      for (const VectorPoint& p : baseline) {
        const VectorPoint q{p[0] + 900, p[1] + 300};
        sp.anchors.push_back({q, q, q});
      }
      line.subpaths = {sp};
      line.appearance.rows = {test::solid_stroke_row({0, 0, 0, 255})};
      nodes.push_back(make_vector_node(std::move(line)));
      nodes.push_back(make_vector_node(std::move(on_path)));
    }
    LoadedDocument& doc = app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                                      doc.height));
    layer = doc.layers_state.layers[1].id;
    run_app_action(app, artboard_edit_action(AddArtboard{}));
  }
  const VectorNodeList& nodes() { return app.live->content.layers_state.layers[1].graphic->nodes; }
  const Deliverables& lists() { return app.live->content.carried->record.advanced.deliverables; }
  // The laid-out box of what is chosen, from the one bounds function.
  std::optional<BoundsRect> laid_out(const std::vector<std::uint64_t>& ids) {
    std::optional<BoundsRect> box;
    for (const std::uint64_t id : ids)
      if (const auto b = find_node_bounds(nodes(), id, kIdentityTransform))
        box = box ? BoundsRect{std::fmin((*box)[0], (*b)[0]), std::fmin((*box)[1], (*b)[1]), std::fmax((*box)[2], (*b)[2]),
                               std::fmax((*box)[3], (*b)[3])}
                  : *b;
    return box;
  }
};

std::string text_of(const BoundsRect& b) {
  return std::to_string(b[0]) + ", " + std::to_string(b[1]) + " to " + std::to_string(b[2]) + ", " + std::to_string(b[3]);
}

TEST_F(TextBounds, EveryPlaceMeasuresTextWhereItsLettersLie) {
  const TextKind kinds[] = {{"point text in a group", 3, 2, {3}, std::nullopt},
                            {"text in a box", 4, 4, {4}, BoundsRect{300, 600, 520, 690}},
                            {"text on a path, with its path", 5, 5, {5, 6}, std::nullopt}};
  struct Place {
    const char* name;
    std::function<std::optional<BoundsRect>(TextBounds&, const TextKind&)> box;
  };
  const Place places[] = {
      {"New from Selection",
       [](TextBounds& t, const TextKind&) -> std::optional<BoundsRect> {
         run_app_action(t.app, artboard_edit_action(AddArtboard{true}));
         if (t.app.notice) return std::nullopt;
         return t.lists().artboards.back().rect;
       }},
      {"Fit to Selection",
       [](TextBounds& t, const TextKind&) -> std::optional<BoundsRect> {
         run_app_action(t.app, artboard_edit_action(FitArtboardToSelection{t.lists().artboards.front().id}));
         if (t.app.notice) return std::nullopt;
         return t.lists().artboards.front().rect;
       }},
      {"the selection's box", [](TextBounds& t, const TextKind&) { return vector_selection_bounds(t.app); }},
      {"an object set's export region",
       [](TextBounds& t, const TextKind& k) -> std::optional<BoundsRect> {
         auto jobs = prepare_export_set_jobs({ExportSet{9, "Label", k.chosen, 1, 1.0f}}, t.app);
         if (!jobs) return std::nullopt;
         const std::string& svg = std::get<ExportSvgPayload>(jobs->front().payload.value).text;
         const auto at = svg.find("viewBox=\"");
         BoundsRect b{};
         if (at == std::string::npos || std::sscanf(svg.c_str() + at, "viewBox=\"%f %f %f %f", &b[0], &b[1], &b[2], &b[3]) != 4)
           return std::nullopt;
         return BoundsRect{b[0], b[1], b[0] + b[2], b[1] + b[3]};
       }},
  };
  for (const TextKind& kind : kinds) {
    const auto truth = laid_out(kind.chosen);
    ASSERT_TRUE(truth) << kind.name;
    // The letters lie far from the canvas origin: a box that counts the text there is wrong.
    ASSERT_GT((*truth)[0], 250.0f) << kind.name;
    // The letters as drawn, through the groups round them, and a text box's frame.
    auto ink = exact_node_bounds(*find_node_by_id(nodes(), kind.top), kIdentityTransform);
    ASSERT_TRUE(ink) << kind.name;
    if (kind.frame)
      ink = BoundsRect{std::fmin((*ink)[0], (*kind.frame)[0]), std::fmin((*ink)[1], (*kind.frame)[1]),
                       std::fmax((*ink)[2], (*kind.frame)[2]), std::fmax((*ink)[3], (*kind.frame)[3])};
    for (const Place& place : places) {
      select_objects_on_layer(app, layer, kind.chosen);
      app.notice.reset();
      const auto box = place.box(*this, kind);
      ASSERT_TRUE(box) << place.name << ", " << kind.name << (app.notice ? ": " + app.notice->body : "");
      // Each place holds the letters and a text box's frame, and reaches no further than the
      // laid-out box (artboards round out to whole pixels).
      for (int i = 0; i < 2; ++i) {
        EXPECT_LE((*box)[i], (*ink)[i] + 0.01f) << place.name << ", " << kind.name << ": " << text_of(*box);
        EXPECT_GE((*box)[i + 2], (*ink)[i + 2] - 0.01f) << place.name << ", " << kind.name << ": " << text_of(*box);
        EXPECT_GE((*box)[i], (*truth)[i] - 1.0f) << place.name << ", " << kind.name << ": " << text_of(*box);
        EXPECT_LE((*box)[i + 2], (*truth)[i + 2] + 1.0f) << place.name << ", " << kind.name << ": " << text_of(*box);
      }
    }
    // A click in the middle of the laid-out box (between letters, or in a box's empty part),
    // or along a path in the middle of a letter's box, picks the text.
    const VectorPoint middle = kind.text == 5 ? first_letter_middle
                                              : VectorPoint{((*truth)[0] + (*truth)[2]) / 2, ((*truth)[1] + (*truth)[3]) / 2};
    const auto under = node_under(app, middle);
    EXPECT_EQ(under ? under->second : 0u, kind.top) << "a click in the middle of " << kind.name << " at " << middle[0] << ", " << middle[1];
    // Aligned left with the small square, the text's letters and box start where it does.
    select_objects_on_layer(app, layer, {kReference, kind.top});
    align_selected_objects(app, AlignRequest{0, 1});
    const auto moved = laid_out({kind.text});
    ASSERT_TRUE(moved);
    EXPECT_NEAR((*moved)[0], 20.0f, 0.01f) << "aligned left, " << kind.name << " starts elsewhere";
    run_app_action(app, AppAction{ActionTag::Undo, {}});
  }
}

// A raster layer chosen in the Layers panel, with no object chosen, is the selection an
// artboard is made from or fitted to: a Text tool layer by its text's laid-out box, centred
// where the text stands and as wide as its letters, wherever the layer's pixels lie; a layer
// without text (a text rasterized) by the box of its pixels, across tile edges. A chosen
// layer with nothing on it gives nothing, and the artboard is refused.
TEST_F(TextBounds, NewAndFitToSelectionMeasureAChosenRasterLayer) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // Paint covering x 200..329, y 240..299 (across the first tile column's and row's edges),
  // far from the text's own place.
  auto paint_at = [&](Layer& layer) {
    for (std::uint64_t row = 0; row < 2; ++row)
      for (std::uint64_t col = 0; col < 2; ++col) {
        TilePixels pixels(kTileBytes, 0);
        for (std::uint32_t y = 0; y < kTileSize; ++y)
          for (std::uint32_t x = 0; x < kTileSize; ++x) {
            const std::uint64_t cx = col * kTileSize + x, cy = row * kTileSize + y;
            if (cx >= 200 && cx < 330 && cy >= 240 && cy < 300) pixels[(std::size_t{y} * kTileSize + x) * 4 + 3] = 255;
          }
        set_layer_cell(layer, row * layers.tiles_across + col, tile_from_pixels(app.store, pixels));
      }
  };
  const std::uint64_t text_index = add_raster_layer(layers, layers.layers.size());
  {
    TextLayerRecord text;
    text.data.text = "Raster letters";
    text.data.size = 40.0f;
    text.data.position = {900.0f, 650.0f};
    text.data.color = {0, 0, 0};
    layers.layers[text_index].text = std::make_shared<const TextLayerRecord>(text);
    paint_at(layers.layers[text_index]);  // stale pixels elsewhere do not count while it keeps its text
  }
  const std::uint64_t pixels_index = add_raster_layer(layers, layers.layers.size());
  paint_at(layers.layers[pixels_index]);
  const std::uint64_t empty_index = add_raster_layer(layers, layers.layers.size());
  struct Kind {
    const char* name;
    std::uint64_t index;
  };
  struct Place {
    const char* name;
    std::function<std::optional<BoundsRect>(TextBounds&)> box;
  };
  const Place places[] = {
      {"New from Selection",
       [](TextBounds& t) -> std::optional<BoundsRect> {
         const std::size_t before = t.lists().artboards.size();
         run_app_action(t.app, artboard_edit_action(AddArtboard{true}));
         if (t.app.notice || t.lists().artboards.size() == before) return std::nullopt;
         return t.lists().artboards.back().rect;
       }},
      {"Fit to Selection",
       [](TextBounds& t) -> std::optional<BoundsRect> {
         const BoundsRect before = t.lists().artboards.front().rect;
         run_app_action(t.app, artboard_edit_action(FitArtboardToSelection{t.lists().artboards.front().id}));
         if (t.app.notice || t.lists().artboards.front().rect == before) return std::nullopt;
         return t.lists().artboards.front().rect;
       }},
  };
  for (const Kind kind : {Kind{"a text layer", text_index}, Kind{"a layer of pixels", pixels_index}, Kind{"an empty layer", empty_index}}) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(place.name) + ", " + kind.name);
      set_object_selection(app, {});
      select_single_layer(layers, kind.index);
      app.notice.reset();
      const auto box = place.box(*this);
      if (kind.index == empty_index) {
        EXPECT_FALSE(box) << "an artboard from an empty layer";
        EXPECT_TRUE(app.notice) << "no word of why nothing was made";
        continue;
      }
      ASSERT_TRUE(box) << (app.notice ? app.notice->body : std::string("nothing changed"));
      if (kind.index == pixels_index) {
        EXPECT_EQ(*box, (BoundsRect{200, 240, 330, 300})) << text_of(*box);
      } else {
        // Centred on the text's place, one line high, and wider than several letters.
        EXPECT_NEAR(((*box)[0] + (*box)[2]) / 2, 900.0f, 1.5f) << text_of(*box);
        EXPECT_NEAR(((*box)[1] + (*box)[3]) / 2, 650.0f, 1.5f) << text_of(*box);
        EXPECT_GT((*box)[2] - (*box)[0], 5 * 40.0f * 0.4f) << text_of(*box);
        EXPECT_GT((*box)[3] - (*box)[1], 40.0f * 0.8f) << text_of(*box);
        EXPECT_LT((*box)[3] - (*box)[1], 40.0f * 2.0f) << text_of(*box);
      }
    }
  }
}

}  // namespace
}  // namespace quoril
