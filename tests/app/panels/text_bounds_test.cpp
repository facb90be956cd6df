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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/panels/export_sets_host.h"
#include "app/documents/file_panels.h"
#include "app/frame/file_panel_answers.h"
#include "io/raster/image_import.h"
#include "support/wait_for.h"
#include "app/panels/vector_panel_state.h"
#include "app/canvas/canvas_pointer.h"
#include "app/tools/layer_bounds.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/paper_and_artwork.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/vector_tools_parts.h"
#include "app/tools/vector_tools_state.h"
#include "document/canvas_raster.h"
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
  // Paint covering x 200..329, y 240..299 (across the first tile column's and row's edges),
  // far from the text's own place.
  void paint_at(Layer& layer) {
    for (std::uint64_t row = 0; row < 2; ++row)
      for (std::uint64_t col = 0; col < 2; ++col) {
        TilePixels pixels(kTileBytes, 0);
        for (std::uint32_t y = 0; y < kTileSize; ++y)
          for (std::uint32_t x = 0; x < kTileSize; ++x) {
            const std::uint64_t cx = col * kTileSize + x, cy = row * kTileSize + y;
            if (cx >= 200 && cx < 330 && cy >= 240 && cy < 300) pixels[(std::size_t{y} * kTileSize + x) * 4 + 3] = 255;
          }
        set_layer_cell(layer, row * app.live->content.layers_state.tiles_across + col, tile_from_pixels(app.store, pixels));
      }
  }
  // A Text tool layer on top holding "Raster letters" at 40 px, centred at (900, 650).
  std::uint64_t add_text_layer() {
    DocumentLayers& layers = app.live->content.layers_state;
    const std::uint64_t index = add_raster_layer(layers, layers.layers.size());
    TextLayerRecord text;
    text.data.text = "Raster letters";
    text.data.size = 40.0f;
    text.data.position = {900.0f, 650.0f};
    text.data.color = {0, 0, 0};
    layers.layers[index].text = std::make_shared<const TextLayerRecord>(text);
    return index;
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
  const std::uint64_t text_index = add_text_layer();
  paint_at(layers.layers[text_index]);  // stale pixels elsewhere do not count while it keeps its text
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
    bool tells_why = true;  // with nothing to measure, a notice says why
  };
  const Place places[] = {
      {"the box round what is chosen", [](TextBounds& t) { return chosen_things_box(t.app); }, false},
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
        EXPECT_FALSE(box) << "a box for an empty layer";
        if (place.tells_why) EXPECT_TRUE(app.notice) << "no word of why nothing was made";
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

// A click of the Selection tool on a Text tool layer's letters (between them too) picks that
// layer and drops the objects; with Shift it joins the objects chosen. A click beside the
// letters picks nothing, and the box drawn round what is chosen holds the picked text.
TEST_F(TextBounds, AClickOnATextLayersLettersPicksThatLayer) {
  DocumentLayers& layers = app.live->content.layers_state;
  const std::uint64_t text_index = add_text_layer();
  ASSERT_TRUE(move_text_layer(app, text_index, {0, 0}));
  const BoundsRect text_box = *text_layer_laid_out_box(app, layers.layers[text_index]);
  const VectorPoint middle{(text_box[0] + text_box[2]) / 2, (text_box[1] + text_box[3]) / 2};
  struct Case {
    const char* name;
    VectorPoint at;
    bool shift;
    std::vector<std::uint64_t> chosen_layers;  // after the click
    std::vector<std::uint64_t> objects;         // after the click
  };
  const Case cases[] = {
      {"on the letters", middle, false, {text_index}, {}},
      {"on the letters with Shift", middle, true, {1, text_index}, {kReference}},
      {"beside the letters", {text_box[2] + 8, middle[1]}, false, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_objects_on_layer(app, layer, {kReference});
    app.shift = c.shift;
    CanvasPointerEvent e;
    e.phase = kPointerDown;
    selection_event(app, e, c.at);
    e.phase = kPointerUp;
    selection_event(app, e, c.at);
    app.shift = false;
    EXPECT_EQ(layers.selected_layers, c.chosen_layers);
    EXPECT_EQ(object_selection(app).ids, c.objects);
    if (std::find(c.chosen_layers.begin(), c.chosen_layers.end(), text_index) == c.chosen_layers.end()) continue;
    const auto box = chosen_things_box(app);
    ASSERT_TRUE(box);
    for (int i = 0; i < 2; ++i) {
      EXPECT_LE((*box)[i], text_box[i] + 0.01f) << text_of(*box);
      EXPECT_GE((*box)[i + 2], text_box[i + 2] - 0.01f) << text_of(*box);
    }
    if (c.shift) EXPECT_EQ((*box)[0], 20.0f) << "the box leaves out the square: " << text_of(*box);
  }
}

// Aligned or distributed with the chosen objects, or alone, a chosen Text tool layer moves by
// its laid-out box and keeps its text, its letters drawn again where it now stands, and a
// chosen layer of pixels moves its pixels exactly by whole pixels, in one undo step with the
// objects: one undo puts the objects, the text and every pixel back.
TEST_F(TextBounds, AlignAndDistributeMoveTheChosenRasterLayersByTheirBoxes) {
  DocumentLayers& layers = app.live->content.layers_state;
  const std::uint64_t text_index = add_text_layer();
  ASSERT_TRUE(move_text_layer(app, text_index, {0, 0}));  // its letters drawn where it stands
  const std::uint64_t pixels_index = add_raster_layer(layers, layers.layers.size());
  paint_at(layers.layers[pixels_index]);
  constexpr std::uint64_t kSquare = UINT64_MAX;  // the small square object, 20..30 each way
  auto box_of = [&](std::uint64_t who) -> std::optional<BoundsRect> {
    if (who == kSquare) return laid_out({kReference});
    if (who == text_index) return text_layer_laid_out_box(app, layers.layers[who]);
    return layer_pixel_box(*app.store, layers.layers[who], layers.tiles_across);
  };
  auto pixels_of = [&](std::uint64_t i) {
    return read_grid_pixels(app.store, layers.layers[i].tiles, app.live->content.width, app.live->content.height).value();
  };
  const BoundsRect text_box = *box_of(text_index);
  struct Edge {
    std::uint64_t who;
    int edge;  // 0 left, 1 top, 2 right, 3 bottom
    float at;
  };
  struct Case {
    const char* name;
    bool square_chosen;
    std::vector<std::uint64_t> layers_chosen;
    AlignRequest request;
    std::vector<Edge> expected;
  };
  const float text_width = text_box[2] - text_box[0];
  const Case cases[] = {
      {"left edges with the square", true, {text_index}, {0, 1, 0, 0}, {{text_index, 0, 20}, {kSquare, 0, 20}}},
      {"left edges with the square, pixels", true, {pixels_index}, {0, 1, 0, 0}, {{pixels_index, 0, 20}, {pixels_index, 2, 150}}},
      {"bottoms to the canvas",
       true,
       {text_index, pixels_index},
       {5, 2, 0, 0},
       {{kSquare, 3, 900}, {text_index, 3, 900}, {pixels_index, 3, 900}, {pixels_index, 1, 840}}},
      {"right edges to the last chosen, a layer",
       true,
       {text_index, pixels_index},
       {2, 4, 0, 0},
       {{pixels_index, 2, 330}, {kSquare, 2, 330}, {text_index, 2, 330}}},
      // Centres 25, 265 and 900: the middle one's goes to 462.5, its pixels by 198 whole ones.
      {"centres spread evenly", true, {text_index, pixels_index}, {6, 1, 0, 0}, {{pixels_index, 0, 398}, {kSquare, 0, 20}, {text_index, 0, text_box[0]}}},
      {"tops, the layers alone", false, {text_index, pixels_index}, {3, 1, 0, 0}, {{pixels_index, 1, 240}, {text_index, 1, 240}, {text_index, 2, text_box[0] + text_width}}},
  };
  const auto text_pixels = pixels_of(text_index), painted = pixels_of(pixels_index);
  const TextLayerData text_before = layers.layers[text_index].text->data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_objects_on_layer(app, layer, c.square_chosen ? std::vector<std::uint64_t>{kReference} : std::vector<std::uint64_t>{});
    if (!c.square_chosen) select_single_layer(layers, c.layers_chosen.front());
    for (const std::uint64_t i : c.layers_chosen)
      if (std::find(layers.selected_layers.begin(), layers.selected_layers.end(), i) == layers.selected_layers.end())
        toggle_layer_selection(layers, i);
    const std::size_t steps = app.live->content.undo_history->undo.size();
    align_selected_objects(app, c.request);
    EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1) << "not one undo step";
    for (const Edge& e : c.expected) {
      const auto box = box_of(e.who);
      ASSERT_TRUE(box);
      // Pixels move by whole pixels; a text to where its box lines up.
      EXPECT_NEAR((*box)[e.edge], e.at, e.who == pixels_index ? 0.0f : 0.05f)
          << (e.who == kSquare ? "the square" : e.who == text_index ? "the text" : "the pixels") << ", edge " << e.edge
          << ": " << text_of(*box);
    }
    // The text is still a text, its letters drawn inside its box where it now stands.
    ASSERT_TRUE(layers.layers[text_index].text);
    const auto ink = layer_pixel_box(*app.store, layers.layers[text_index], layers.tiles_across);
    const auto frame = box_of(text_index);
    ASSERT_TRUE(ink && frame);
    for (int i = 0; i < 2; ++i) {
      EXPECT_GE((*ink)[i], (*frame)[i] - 2.0f) << "the letters are not where the text stands: " << text_of(*ink);
      EXPECT_LE((*ink)[i + 2], (*frame)[i + 2] + 2.0f) << "the letters are not where the text stands: " << text_of(*ink);
    }
    // The pixels keep their shape: 130 x 60 wherever they went.
    const auto moved = box_of(pixels_index);
    ASSERT_TRUE(moved);
    EXPECT_EQ((*moved)[2] - (*moved)[0], 130.0f);
    EXPECT_EQ((*moved)[3] - (*moved)[1], 60.0f);
    run_app_action(app, AppAction{ActionTag::Undo, {}});
    EXPECT_EQ(box_of(kSquare), (BoundsRect{20, 20, 30, 30})) << "undo left the square moved";
    EXPECT_EQ(layers.layers[text_index].text->data.position, text_before.position) << "undo left the text moved";
    EXPECT_TRUE(pixels_of(text_index) == text_pixels) << "undo did not put the text's pixels back";
    EXPECT_TRUE(pixels_of(pixels_index) == painted) << "undo did not put every pixel back";
  }
}

// The save panel of an export, answered with one path.
struct ChosenPath : FileDialog {
  std::filesystem::path chosen;
  explicit ChosenPath(std::filesystem::path p) : chosen(std::move(p)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

// Selection > png and svg (and a PDF of it) with a Text tool layer chosen in the Layers panel,
// with the square or alone: the file's region reaches from the square to the text's laid-out
// box, and the file holds the letters (and the square) as they stand, not the objects alone
// or a refusal. A set
// added from that selection keeps the square only, and says so.
TEST_F(TextBounds, TheSelectionExportTakesTheChosenTextLayer) {
  DocumentLayers& layers = app.live->content.layers_state;
  const std::uint64_t text_index = add_text_layer();
  ASSERT_TRUE(move_text_layer(app, text_index, {0, 0}));  // its letters drawn where it stands
  const BoundsRect text_box = *text_layer_laid_out_box(app, layers.layers[text_index]);
  std::filesystem::path answer;
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    return std::make_unique<ChosenPath>(answer);
  };
  const auto choose = [&](bool square) {
    select_objects_on_layer(app, layer, square ? std::vector<std::uint64_t>{kReference} : std::vector<std::uint64_t>{});
    if (!square) select_single_layer(layers, text_index);
    else toggle_layer_selection(layers, text_index);
  };
  struct Case {
    const char* name;
    bool square;
    std::uint32_t format;
  };
  for (const Case c : {Case{"png, the square and the text", true, 0}, Case{"svg, the square and the text", true, 1},
                       Case{"png, the text alone", false, 0}, Case{"svg, the text alone", false, 1},
                       Case{"pdf, the square and the text", true, 2}}) {
    SCOPED_TRACE(c.name);
    choose(c.square);
    app.notice.reset();
    answer = folder.path / (std::string(c.name).substr(0, 3) + (c.square ? "-both." : "-text.") + std::string(c.name).substr(0, 3));
    run_app_action(app, make_action<ActionTag::EditArtboards>(
                            RecordPayload::of(ExportNowRequest{ExportSet{1, "Artwork", std::vector<std::uint64_t>{}, c.format, 1.0f}})));
    poll_file_panel(app);
    ASSERT_TRUE(test::poll_until([&] { return poll_export_sets(app) || !export_sets_running(app); }));
    ASSERT_FALSE(app.notice) << app.notice->title << ": " << app.notice->body;
    ASSERT_TRUE(std::filesystem::exists(answer));
    const float left = c.square ? 20.0f : text_box[0], top = c.square ? 20.0f : text_box[1];
    const int x0 = int(std::floor(left)), y0 = int(std::floor(top));
    const int width = int(std::ceil(text_box[2])) - x0, height = int(std::ceil(text_box[3])) - y0;
    if (c.format == 2) {
      // The page is the region's whole pixels, at the document's resolution.
      std::ifstream in(answer);
      const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto at = pdf.find("/MediaBox [0 0 ");
      float w = 0, h = 0;
      ASSERT_TRUE(at != std::string::npos && std::sscanf(pdf.c_str() + at, "/MediaBox [0 0 %f %f", &w, &h) == 2);
      EXPECT_NEAR(w / h, float(width) / float(height), 0.01f) << w << " x " << h;
      continue;
    }
    if (c.format == 1) {
      std::ifstream in(answer);
      const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto at = svg.find("viewBox=\"");
      BoundsRect b{};
      ASSERT_TRUE(at != std::string::npos && std::sscanf(svg.c_str() + at, "viewBox=\"%f %f %f %f", &b[0], &b[1], &b[2], &b[3]) == 4);
      EXPECT_NEAR(b[0], left, 0.01f);
      EXPECT_NEAR(b[1], top, 0.01f);
      EXPECT_NEAR(b[0] + b[2], text_box[2], 0.01f);
      EXPECT_NEAR(b[1] + b[3], text_box[3], 0.01f);
      EXPECT_TRUE(svg.find("<text") != std::string::npos || svg.find("<image") != std::string::npos) << "no text layer in it";
      EXPECT_EQ(svg.find("<path") != std::string::npos, c.square) << "the square's path";
      continue;
    }
    const auto image = load_raster_image(answer);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, std::uint32_t(width));
    ASSERT_EQ(image->height, std::uint32_t(height));
    const auto opaque = [&](int x, int y) { return image->pixels[(std::size_t(y - y0) * image->width + std::size_t(x - x0)) * 4 + 3] > 128; };
    if (c.square) EXPECT_TRUE(opaque(25, 25)) << "the square is missing";
    std::size_t letters = 0;
    for (int y = int(std::ceil(text_box[1])); y < int(text_box[3]); ++y)
      for (int x = int(std::ceil(text_box[0])); x < int(text_box[2]); ++x) letters += opaque(x, y);
    EXPECT_GT(letters, 200u) << "the letters are missing";
  }
  // A set added from the square and the text takes both: it names the square and the layer,
  // says nothing, keeps both through a save and a reopen, and its PNG holds the letters beside
  // the square.
  choose(true);
  app.notice.reset();
  run_app_action(app, artboard_edit_action(AddExportSet{std::vector<std::uint64_t>{}}));
  ASSERT_EQ(lists().sets.size(), 1u);
  EXPECT_EQ(lists().sets.back().scope, (ExportScope{std::vector<std::uint64_t>{kReference}}));
  EXPECT_EQ(lists().sets.back().layers, std::vector<std::uint64_t>{layers.layers[text_index].id});
  EXPECT_FALSE(app.notice) << app.notice->title;
  const ExportSet stored = lists().sets.back();
  test::save_in_place(app);
  {
    test::FakeApp reopened;
    open_path(reopened.app, path, OpenedBy::Command);
    ASSERT_TRUE(reopened.app.live && reopened.app.live->content.carried);
    const auto& sets = reopened.app.live->content.carried->record.advanced.deliverables.sets;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], stored) << "the set's layer was not kept";
  }
  select_objects_on_layer(app, layer, {});
  layers.selected_layers.clear();
  answer = folder.path / "set";
  run_app_action(app, export_all_sets_action());
  poll_file_panel(app);
  ASSERT_TRUE(test::poll_until([&] { return poll_export_sets(app) || !export_sets_running(app); }));
  ASSERT_FALSE(app.notice) << app.notice->title << ": " << app.notice->body;
  const auto image = load_raster_image(folder.path / "set.png");
  ASSERT_TRUE(image) << "the set wrote no PNG";
  const int x0 = 20, y0 = 20;
  EXPECT_EQ(image->width, std::uint32_t(int(std::ceil(text_box[2])) - x0));
  EXPECT_EQ(image->height, std::uint32_t(int(std::ceil(text_box[3])) - y0));
  std::size_t letters = 0;
  for (int y = int(std::ceil(text_box[1])); y < int(text_box[3]); ++y)
    for (int x = int(std::ceil(text_box[0])); x < int(text_box[2]); ++x)
      letters += image->pixels[(std::size_t(y - y0) * image->width + std::size_t(x - x0)) * 4 + 3] > 128;
  EXPECT_GT(letters, 200u) << "the set's PNG has no letters";
}

TEST_F(TextBounds, APngWithAChosenLayerAsksNothingAboutTheSvgRenderer) {
  DocumentLayers& layers = app.live->content.layers_state;
  layers.layers[1].blend_mode = BlendMode::LinearBurn;
  const std::uint64_t text_index = add_text_layer();
  int asked = 0;
  std::filesystem::path answer;
  app.show_file_dialog = [&](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
    ++asked;
    return std::make_unique<ChosenPath>(answer);
  };
  const auto export_png = [&](const std::string& name) {
    answer = folder.path / name;
    app.notice.reset();
    run_app_action(app, make_action<ActionTag::EditArtboards>(
                            RecordPayload::of(ExportNowRequest{ExportSet{1, "Artwork", std::vector<std::uint64_t>{}, 0, 1.0f}})));
    poll_file_panel(app);
  };
  select_objects_on_layer(app, layer, std::vector<std::uint64_t>{kReference});
  export_png("square.png");
  EXPECT_EQ(asked, 0) << "the object-only PNG asks first";
  run_app_action(app, make_action<ActionTag::CancelExport>());
  select_objects_on_layer(app, layer, std::vector<std::uint64_t>{kReference});
  toggle_layer_selection(layers, text_index);
  export_png("both.png");
  EXPECT_EQ(asked, 1) << "a PNG drawn by the compositor went to its destination at once";
  ASSERT_TRUE(test::poll_until([&] { return poll_export_sets(app) || !export_sets_running(app); }));
  ASSERT_FALSE(app.notice) << app.notice->title << ": " << app.notice->body;
  EXPECT_TRUE(std::filesystem::exists(answer));
}

}  // namespace
}  // namespace quoril
