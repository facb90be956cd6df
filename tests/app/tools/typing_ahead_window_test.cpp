// Typing ahead of the window in the real program, on a private virtual display with synthetic
// input (xdotool): text typed at a typist's speed and faster, the first keys sent while the
// field is still opening and a shortcut pressed right after the last key. Every key reaches
// the field in its order, and the shortcut acts once, after the text is in. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/program_window.h"
#include "book/book_file.h"
#include "io/native/load/doc_file_loader.h"
#include "records/layer_records.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;
using test::eventually;

// How the keys are sent: xdotool's pause between keys (ms), and whether the click that opens
// the field and the keys go in one command, the first keys landing while the field opens.
struct TypingSpeed {
  const char* name;
  int delay_ms;
  bool with_the_click;
};
constexpr TypingSpeed kSpeeds[] = {
    {"with_the_click", 5, true},
    {"typist", 80, false},
    {"fast", 5, false},
};

constexpr const char* kBalloonText = "HELLO THERE!";

struct TypingAheadWindow : test::ProgramWindow {
  TypingAheadWindow() : ProgramWindow("quoril-typing-ahead-window") {}

  // Points of the 1280 x 800 window: Home's New Book, the dialog's Create, the first page
  // card's open button, the tool strip's Text button. The default page (1988 x 3075) shows at
  // about 22% over x 446..874, y 82..744.
  static constexpr std::array<int, 2> kHomeNewBook{90, 470};
  static constexpr std::array<int, 2> kNewBookCreate{806, 588};
  static constexpr std::array<int, 2> kOpenFirstPage{38, 343};
  static constexpr std::array<int, 2> kTextButton{21, 634};

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }

  std::string xdotool_type(const std::string& text, int delay_ms) const {
    return "type --delay " + std::to_string(delay_ms) + " '" + text + "'";
  }
  std::string click_at(std::array<int, 2> at) const {
    return "mousemove --window " + window + " " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " click 1";
  }
  bool save_panel_shown() {
    return !test::run(display.name, "xdotool search --onlyvisible --name '^Save Book$'").empty();
  }

  // The texts of the text layers on the saved Book's first page (empty when it cannot be read).
  std::vector<std::string> saved_page_texts(const fs::path& path) {
    const auto bytes = read_book_file_bytes(path);
    if (!bytes) return {};
    const auto book = decode_book_file(*bytes);
    if (!book || book->pages.empty()) return {};
    const std::vector<std::uint8_t>& page = book->pages[0].document;
    const auto decoded = decode_document_from_bytes(page, page.size());
    if (!decoded) return {};
    std::vector<std::string> texts;
    for (const auto& layer : decoded->record.text_layers) texts.push_back(layer.data.text);
    return texts;
  }
};

// A comic balloon's text on a Book page of a fresh program (the first text typed in it): for
// each speed a click on the page opens a block, the text is typed and Ctrl+S follows at once.
// The first Ctrl+S asks where the new Book goes, once; the later ones save it there. Each save
// holds every block typed so far, whole.
TEST_F(TypingAheadWindow, BalloonTextTypedAheadIsWholeWhenCtrlSSavesTheBook) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(kHomeNewBook[0], kHomeNewBook[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  click(kNewBookCreate[0], kNewBookCreate[1]);
  int one_card = 0;
  ASSERT_TRUE(eventually([&] { return (one_card = screen.count(255, 255, 255)) > 1500; })) << "the page grid never showed";
  click(kOpenFirstPage[0], kOpenFirstPage[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 5; })) << "the page never opened";
  click(kTextButton[0], kTextButton[1]);
  // A user's pause over the tool: its hover text shows before the pointer goes to the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  settle();
  shot("typing_ahead_book_page");

  const fs::path book = folder.path / "Balloons.quorilbook";
  std::vector<std::string> expected;
  for (std::size_t row = 0; row < std::size(kSpeeds); ++row) {
    const TypingSpeed& speed = kSpeeds[row];
    SCOPED_TRACE(speed.name);
    // Low on the page, where the field opens pulled up over the pointer and the click that
    // opened it reaches the interface over the field's own window; each block on a line of its
    // own, so no click lands on an earlier block.
    const std::array<int, 2> at{600, 500 + 60 * static_cast<int>(row)};
    // xdotool's type takes the rest of its command as text: the shortcut is a command of its
    // own, sent without waiting for the window.
    if (speed.with_the_click) {
      test::run(display.name, "xdotool " + click_at(at) + " " + xdotool_type(kBalloonText, speed.delay_ms));
    } else {
      test::run(display.name, "xdotool " + click_at(at));
      test::run(display.name, "xdotool " + xdotool_type(kBalloonText, speed.delay_ms));
    }
    test::run(display.name, "xdotool key ctrl+s");
    expected.push_back(kBalloonText);
    shot(std::string("typing_ahead_typed_") + speed.name);
    if (row == 0) {
      ASSERT_TRUE(answer_file_panel("Save Book", book)) << "Ctrl+S did not ask where the new Book goes";
      // The display has no window manager to give the keyboard back once the panel is gone.
      test::run(display.name, "xdotool windowfocus --sync " + window);
    }
    std::vector<std::string> saved;
    EXPECT_TRUE(eventually([&] { return (saved = saved_page_texts(book)).size() == expected.size(); }))
        << "the save after the typing did not hold the new block";
    settle();
    shot(std::string("typing_ahead_saved_") + speed.name);
    EXPECT_EQ(saved, expected) << "a typed key did not reach the balloon before the save";
    EXPECT_FALSE(save_panel_shown()) << "Ctrl+S acted twice";
  }
  // The Book's name dialog opened by its shortcut, the name typed right behind it and Enter at
  // once: the keys sent while the dialog opens are its name's, and the Book is saved under it.
  test::run(display.name, "xdotool key ctrl+shift+s");
  test::run(display.name, "xdotool " + xdotool_type("Chapter Two", 5));
  test::run(display.name, "xdotool key Return");
  const fs::path named = program->home / "Documents" / "Chapter Two.quorilbook";
  EXPECT_TRUE(eventually([&] { return saved_page_texts(named) == expected; }))
      << "the Book was not saved whole under the name typed as its dialog opened";
  settle();
  shot("typing_ahead_saved_as_named");
}

// The Layers panel's fields of a document: its layer's name (a double-click on it) and its
// opacity (a double-click types a number), each at a typist's speed and fast, Enter and
// Ctrl+S right after. The saved document holds every value whole.
struct PanelFieldsWindow : test::ProgramWindow {
  PanelFieldsWindow() : ProgramWindow("quoril-panel-fields-window") {}
  // Points of the 1280 x 800 window: the first layer's name and the panel's opacity field.
  static constexpr std::array<int, 2> kLayerName{1095, 211};
  static constexpr std::array<int, 2> kOpacityField{1252, 134};

  fs::path path;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    path = folder.path / "fields.quoril";
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    start_with(path);
  }
  // The double-click that opens a field, and the text typed right behind it.
  void type_into(std::array<int, 2> at, const std::string& typed, int delay_ms) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " +
                                std::to_string(at[1]) + " click --repeat 2 --delay 60 1 type --delay " +
                                std::to_string(delay_ms) + " '" + typed + "'");
  }
  // The same, the typing once the program has answered the double-click (the field is open).
  void type_into_open_field(std::array<int, 2> at, const std::string& typed) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " +
                                std::to_string(at[1]) + " click --repeat 2 --delay 60 1");
    settle();
    test::run(display.name, "xdotool type --delay 20 '" + typed + "'");
  }
  // The first layer as the document at the path holds it once it was written after `before`.
  std::optional<LayerData> saved_after(fs::file_time_type before) {
    LayerData saved;
    const bool written = eventually([&] {
      if (fs::last_write_time(path) == before) return false;
      auto decoded = decode_document_at_path(path);
      if (!decoded || decoded->record.layers.empty()) return false;
      saved = decoded->record.layers[0];
      return true;
    });
    if (!written) return std::nullopt;
    return saved;
  }
};

TEST_F(PanelFieldsWindow, NamesAndNumbersTypedAheadAreWholeWhenCtrlSSaves) {
  struct Row {
    const char* field;
    std::array<int, 2> at;
    const char* typed;
    int delay_ms;
  };
  const Row rows[] = {
      {"name", kLayerName, "Inks and letters!", 80},
      {"opacity", kOpacityField, "40", 80},
      {"name", kLayerName, "Shading, then more shading!", 5},
      {"opacity", kOpacityField, "65", 5},
  };
  // The fields take turns: a double-click on the field just double-clicked, within the
  // double-click time of it, would be its third and fourth click.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " at " + std::to_string(row.delay_ms) + " ms");
    const auto before = fs::last_write_time(path);
    // The field opens on the double-click and the typing follows at once, its Enter and the
    // shortcut in the same breath.
    type_into(row.at, row.typed, row.delay_ms);
    test::run(display.name, "xdotool key Return key ctrl+s");
    const auto saved = saved_after(before);
    ASSERT_TRUE(saved) << "Ctrl+S did not save the document";
    settle();
    shot(std::string("panel_fields_") + row.field + "_" + std::to_string(row.delay_ms));
    if (std::string_view(row.field) == "name") {
      EXPECT_EQ(saved->name, row.typed);
    } else {
      EXPECT_NEAR(saved->opacity, std::stof(row.typed) / 100.0f, 0.005f);
    }
  }
}

// Ctrl+S pressed in a field, with no Enter before it: the field keeps what was typed and the
// document is saved with it. Escape still drops what a field was given: the other field typed
// into next and Ctrl+S save that one's value beside the one from before.
TEST_F(PanelFieldsWindow, CtrlSInAFieldKeepsItsTextAndSaves) {
  struct Typing {
    std::array<int, 2> at;
    const char* typed;
    const char* keys;  // what follows the typing
  };
  struct Row {
    const char* what;
    std::vector<Typing> typing;
    const char* name;  // the saved layer's name and opacity
    float opacity;
  };
  const Row rows[] = {
      {"a name, then Ctrl+S", {{kLayerName, "Inks!", "ctrl+s"}}, "Inks!", 1.0f},
      {"a number, then Ctrl+S", {{kOpacityField, "30", "ctrl+s"}}, "Inks!", 0.30f},
      {"a name, then Escape", {{kLayerName, "Dropped", "Escape"}, {kOpacityField, "55", "ctrl+s"}}, "Inks!", 0.55f},
      {"a number, then Escape", {{kOpacityField, "90", "Escape"}, {kLayerName, "Kept", "ctrl+s"}}, "Kept", 0.55f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto before = fs::last_write_time(path);
    for (const Typing& t : row.typing) {
      type_into_open_field(t.at, t.typed);
      test::run(display.name, std::string("xdotool key ") + t.keys);
    }
    const auto saved = saved_after(before);
    ASSERT_TRUE(saved) << "Ctrl+S did not save the document";
    settle();
    shot(std::string("panel_fields_ctrl_s_") + std::to_string(&row - rows));
    EXPECT_EQ(saved->name, row.name);
    EXPECT_NEAR(saved->opacity, row.opacity, 0.005f);
  }
}

}  // namespace
}  // namespace quoril
