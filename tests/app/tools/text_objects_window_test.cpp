// Vector text in the real window, on a private virtual display with synthetic input
// (xdotool): Text on Selected Path puts "Path Text" on a selected path and opens it for typing
// in a box beside it (the canvas shows no caret on a path); typed letters replace the text,
// Ctrl+Enter finishes without a line break, and the save holds what was typed; letters typed
// into the Typography panel's field then undo as one step, and its Kerning None is saved; a
// new point text is named after what was typed; a click in the empty part of a text box picks
// the text, its selection box is the frame, and Delete deletes it. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "app/tools/paper_and_artwork.h"
#include "app/tools/text_tool_host.h"
#include "document/layers.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/doc_file.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::array<int, 2> kTextWindowVectorMode{1120, 14};
constexpr std::array<int, 2> kTextWindowSwitchThisDocument{605, 486};
// The Typography panel's text field, and its "Selection" label above it.
constexpr std::array<int, 2> kTextWindowPanelField{1119, 185};
constexpr std::array<int, 2> kTextWindowPanelLabel{993, 149};

struct TextObjectsWindow : test::ProgramWindow {
  TextObjectsWindow() : ProgramWindow("quoril-text-objects-window") {}

  // A white 512 x 256 document whose graphic layer holds one pale blue rectangle: the path
  // the text goes on.
  bool write_document(const std::filesystem::path& path) {
    return test::write_artwork_document(
        path, 512, 256, {make_vector_node(test::filled_rectangle(1, 60, 120, 460, 200, {200, 215, 255, 255}))});
  }

  // Dark pixels over the canvas: the letters (the rectangle is pale).
  int letters() { return test::dark_pixels_in(display.name, window, 80, 150, 900, 500, 60); }
  // The same, the letters of a text being edited too, drawn dark blue over its selection.
  int ink() { return test::dark_pixels_in(display.name, window, 80, 150, 900, 500, 100); }

  void palette(const std::string& command) {
    key("ctrl+k");
    test::run(display.name, "xdotool type --delay 40 '" + command + "'");
    key("Return");
  }

  // The document written and opened in Vector mode; empty when it could not be written.
  std::filesystem::path open_in_vector_mode(const std::string& name) {
    const auto path = folder.path / name;
    if (!write_document(path)) return {};
    start_with(path);
    click(kTextWindowVectorMode[0], kTextWindowVectorMode[1]);
    click(kTextWindowSwitchThisDocument[0], kTextWindowSwitchThisDocument[1]);
    return path;
  }

  // Runs `act` once (a text command or a Type press: one made before the fonts, scanned in the
  // background, are known lands once they arrive); true when letters then show.
  template <class F>
  bool letters_show_after(F&& act) {
    const int before = ink();
    act();
    return eventually([&] { return ink() > before + 60; });
  }

  // The saved text of the document's first vector text, once a save has written one.
  std::optional<std::string> saved_text(const std::filesystem::path& path) {
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.vector_texts.empty()) return std::nullopt;
    return decoded->record.vector_texts[0].text;
  }
};

TEST_F(TextObjectsWindow, TextOnAPathIsTypedIntoABoxBesideIt) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = open_in_vector_mode("path.quoril");
  ASSERT_FALSE(path.empty());
  const bool placed = letters_show_after([&] {
    key("ctrl+a");
    palette("Text on Selected Path");
  });
  shot("path-text-box");
  ASSERT_TRUE(placed) << "Path Text follows the path";
  // The new text opens with all of it selected: typing replaces it.
  key("W a v y");
  key("ctrl+Return");
  shot("path-text-typed");
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] { return saved_text(path) == std::optional<std::string>("Wavy"); }))
      << "Ctrl+Enter keeps what was typed, without a line break: " << saved_text(path).value_or("(none)");
  // Letters typed into the Typography panel's text field are one undo step.
  palette("Typography");
  shot("path-text-typography");
  click(kTextWindowPanelField[0], kTextWindowPanelField[1]);
  key("End x y z");
  click(kTextWindowPanelLabel[0], kTextWindowPanelLabel[1]);  // the field lets go
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] { return saved_text(path) == std::optional<std::string>("Wavyxyz"); }))
      << saved_text(path).value_or("(none)");
  key("ctrl+z");
  key("ctrl+s");
  shot("path-text-panel-undone");
  EXPECT_TRUE(eventually([&] { return saved_text(path) == std::optional<std::string>("Wavy"); }))
      << "one undo takes the three letters back: " << saved_text(path).value_or("(none)");
}

// The Typography panel's Kerning "None" is kept by the save, and its undo puts Metrics back:
// the saved file lists the text object as unkerned, then no longer.
constexpr std::array<int, 2> kTextWindowKerningNone{1140, 329};

TEST_F(TextObjectsWindow, KerningNoneIsSavedAndItsUndoSavesMetrics) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = open_in_vector_mode("kerning.quoril");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(letters_show_after([&] {
    key("ctrl+a");
    palette("Text on Selected Path");
  })) << "Path Text follows the path";
  key("A V A");
  key("ctrl+Return");
  palette("Typography");
  auto unkerned = [&]() -> std::optional<std::size_t> {
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.vector_texts.empty()) return std::nullopt;
    return decoded->record.text_kerning_off.size();
  };
  click(kTextWindowKerningNone[0], kTextWindowKerningNone[1]);
  shot("kerning-none");
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] { return unkerned() == std::optional<std::size_t>(1); }))
      << "the save lists the text as unkerned: " << unkerned().value_or(99);
  key("ctrl+z");
  shot("kerning-undone");
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] { return unkerned() == std::optional<std::size_t>(0); }))
      << "undone, the text is saved with Metrics: " << unkerned().value_or(99);
}

// The Type tool's row in the options bar: with a text object selected it carries Bold,
// Italic and the text's colour, and Bold and Italic style the whole text as one step each.
constexpr std::array<int, 2> kTypeRowCanvasPress{500, 420};
constexpr std::array<int, 2> kTypeRowBold{531, 40};
constexpr std::array<int, 2> kTypeRowItalic{555, 40};

TEST_F(TextObjectsWindow, TheTypeRowBoldsAndItalicisesTheSelectedText) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = open_in_vector_mode("type-row.quoril");
  ASSERT_FALSE(path.empty());
  // A new text opens with all of it selected, so typing replaces it.
  const bool placed = letters_show_after([&] {
    palette("Create Point Text");
    click(kTypeRowCanvasPress[0], kTypeRowCanvasPress[1]);
  });
  ASSERT_TRUE(placed) << "the Type tool places a text";
  key("H i");
  shot("type-row-editing");
  key("ctrl+Return");
  shot("type-row-selected");
  // The newest text: a press the busy machine drew late may have placed one before it.
  auto saved = [&]() -> std::optional<VectorTextData> {
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.vector_texts.empty()) return std::nullopt;
    return *std::ranges::max_element(decoded->record.vector_texts, {}, &VectorTextData::obj_id);
  };
  // One Ctrl+S: a save asked while the last one still finishes runs once that one has.
  auto saved_as = [&](bool bold, bool italic) {
    key("ctrl+s");
    return eventually([&] {
      const auto t = saved();
      return t && t->text == "Hi" && t->bold == bold && t->italic == italic;
    });
  };
  click(kTypeRowBold[0], kTypeRowBold[1]);
  shot("type-row-bold");
  EXPECT_TRUE(saved_as(true, false)) << "Bold styles the selected text";
  click(kTypeRowItalic[0], kTypeRowItalic[1]);
  shot("type-row-bold-italic");
  EXPECT_TRUE(saved_as(true, true)) << "Italic too";
  key("ctrl+z");
  EXPECT_TRUE(saved_as(true, false)) << "one undo takes the italic back and keeps the bold";

  // The new text is named after what was typed, not left as "Text".
  test::FakeApp reopened;
  open_path(reopened.app, path, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  std::vector<std::string> names;
  for (const Layer& layer : reopened.app.live->content.layers_state.layers)
    if (layer.graphic)
      for (const VectorObject* o : collect_leaf_objects(layer.graphic->nodes))
        if (o->live && std::holds_alternative<LiveText>(*o->live)) names.push_back(o->name);
  EXPECT_NE(std::ranges::find(names, "Hi"), names.end()) << ::testing::PrintToString(names);
}


// A new text typed with the Type tool, then the Selection tool chosen from the tool strip and
// Ctrl+S a moment later: the text is placed when the tool changes, the document shows it
// changed, and the shortcut saves it as File > Save does. The text block used to stay open
// after the tool changed, holding the keyboard, so Ctrl+S was taken as a key for the field.
constexpr std::array<int, 2> kTextWindowSelectionTool{20, 90};
// The Artboards panel's New from Selection.
constexpr std::array<int, 2> kTextWindowNewFromSelection{1119, 223};

TEST_F(TextObjectsWindow, CtrlSAfterChoosingTheSelectionToolSavesTheNewText) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = open_in_vector_mode("typed.quoril");
  ASSERT_FALSE(path.empty());
  const bool placed = letters_show_after([&] {
    key("t");
    click(300, 260);
  });
  ASSERT_TRUE(placed) << "the Type tool places a text";
  key("H i");
  shot("typed-text");
  click(kTextWindowSelectionTool[0], kTextWindowSelectionTool[1]);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shot("typed-text-selection-tool");
  EXPECT_NE(test::run(display.name, "xdotool getwindowname " + window).find("\u2022"), std::string::npos)
      << "the title shows the unsaved mark";
  key("ctrl+s");
  EXPECT_TRUE(eventually([&] { return saved_text(path) == std::optional<std::string>("Hi"); }))
      << "Ctrl+S saved the new text: " << saved_text(path).value_or("(none)");
}

// Artboards > New from Selection with a rectangle and a point text beside it selected: the
// artboard takes in the text where it shows, so an export of the artboard holds the label.
TEST_F(TextObjectsWindow, AnArtboardFromASelectionTakesInItsText) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = open_in_vector_mode("label.quoril");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(letters_show_after([&] {
    key("t");
    click(583, 562);  // below the rectangle
  })) << "the Type tool places a text";
  key("L A B E L");
  click(kTextWindowSelectionTool[0], kTextWindowSelectionTool[1]);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click(640, 120);  // the canvas takes the keyboard
  key("ctrl+a");
  shot("artboard-text-selected");
  palette("Artboards and Export Sets");
  shot("artboard-panel");
  click(kTextWindowNewFromSelection[0], kTextWindowNewFromSelection[1]);
  shot("artboard-from-selection");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing was saved";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
  const auto& artboards = fake.app.live->content.carried->record.advanced.deliverables.artboards;
  ASSERT_EQ(artboards.size(), 1u) << "one artboard was made";
  std::optional<BoundsRect> text_box;
  for (const Layer& layer : fake.app.live->content.layers_state.layers)
    if (layer.graphic)
      for (const VectorNodeRef& n : layer.graphic->nodes)
        if (const VectorObject* o = n->object(); o && o->live && std::holds_alternative<LiveText>(*o->live))
          text_box = object_bounds(*o, o->transform);
  ASSERT_TRUE(text_box) << "the text was saved";
  const auto& r = artboards[0].rect;
  EXPECT_TRUE(r[0] <= 60 && r[1] <= 120 && r[2] >= 460 && r[3] >= 200) << "the rectangle is inside";
  EXPECT_TRUE(r[0] <= (*text_box)[0] && r[1] <= (*text_box)[1] && r[2] >= std::floor((*text_box)[2]) &&
              r[3] >= std::floor((*text_box)[3]))
      << "the artboard " << r[0] << ", " << r[1] << " to " << r[2] << ", " << r[3] << " leaves out the text at "
      << (*text_box)[0] << ", " << (*text_box)[1] << " to " << (*text_box)[2] << ", " << (*text_box)[3];
}

// A two-letter text in a wide box: the Selection tool's click in the box's empty lower part
// picks the text (clicks used to reach only the letters' ink), its selection box is the
// frame (it used to hug the two letters), and Delete then deletes it.
TEST_F(TextObjectsWindow, AClickInATextBoxsEmptyPartPicksTheText) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "box.quoril";
  {
    test::FakeApp fake;
    if (!test::fonts_arrived(fake.app)) GTEST_SKIP() << "no fonts";
    VectorObject box = test::text_object(text_font_registry(fake.app), 2, "Hi", 24, 100, 60);
    LiveText text = std::get<LiveText>(*box.live);
    text.layout = TextLayoutKind::Area;
    text.width = 300;
    text.height = 150;
    box.subpaths = layout_vector_text(text_font_registry(fake.app), text);
    box.live = LiveData{text};
    test::write_paper_and_artwork(path, {make_vector_node(std::move(box))}, 3, 512, 256);
    ASSERT_FALSE(HasFatalFailure());
  }
  ASSERT_TRUE(saved_text(path)) << "the text was written";
  start_with(path);
  click(kTextWindowVectorMode[0], kTextWindowVectorMode[1]);
  click(kTextWindowSwitchThisDocument[0], kTextWindowSwitchThisDocument[1]);
  settle();
  // The canvas fitted in Vector mode: 512 x 256 at about 1.71 screen pixels each, from (71,
  // 195); canvas (350, 180) lies in the box, far from its two letters at its top left.
  click(71 + int(350 * 1.707), 195 + int(180 * 1.707));
  settle();
  shot("text-box-picked");
  // The selection's box is the text box's frame: its corner handle at the frame's far corner,
  // canvas (400, 210), not round the two letters alone.
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int corner_x = 71 + int(400 * 1.707), corner_y = 195 + int(210 * 1.707);
  EXPECT_GT(test::count_window_points(screen.display, window, {corner_x - 7, corner_y - 7, 14, 14},
                                      [](int r, int g, int b) { return b > 200 && r < 140 && g > 120 && g < 200; }),
            3)
      << "the selection's box leaves out the text box's empty part";
  key("Delete");
  settle();
  shot("text-box-deleted");
  // Nothing picked, nothing changes, and the save writes nothing: the file keeps the text.
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  if (eventually([&] { return std::filesystem::last_write_time(path) != written; }))
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(saved_text(path), std::nullopt) << "the click in the box did not pick the text";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
