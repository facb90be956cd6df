// Every panel, menu and dialog of the program in all five languages, read back from what the
// toolkit drew (hover texts included, with the pointer on each item in turn, the menus a
// right click on an item opens, and the popups and drop-down lists that open only on a click
// of their opener, with the items in them) and from what the menus' builders put in their
// entries: no text a user sees is a localisation key. The walk takes its lists from the
// program itself (the panel vocabulary, the menu bar's titles in each mode, the entries that
// open a dialog, the click-only popups whose openers a frame drew), so a new panel, menu,
// popup or dialog is walked without a change here.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/frame/frame.h"
#include "app/frame/ui_host.h"
#include "app/ui_access.h"
#include "app/ui_host_state.h"
#include "app/live_document.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"
#include "ui/main_ui.h"
#include "ui/menus/menus.h"
#include "ui/menus/recording_menu_sink.h"
#include "ui_gui/drawn_text.h"
#include "platform/window_event.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// What a text must not be: a key of the tables, or a dotted name in one of their key
// families (a key the tables lack shows itself the same way).
class ShownKeyFinder {
 public:
  ShownKeyFinder() : english_(parse_translation_block(locale_block("en-US"))) {
    for (const auto& [key, text] : english_.table.texts) families_.insert(std::string(key.substr(0, key.find('.'))));
  }
  bool is_key(std::string_view text) const {
    if (english_.table.texts.contains(text)) return true;
    const auto dot = text.find('.');
    if (dot == std::string_view::npos || dot + 1 == text.size() || !families_.contains(std::string(text.substr(0, dot))))
      return false;
    for (char c : text.substr(dot + 1))
      if (!(c == '_' || c == '.' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
  }
  std::size_t size() const { return english_.table.texts.size(); }

 private:
  ParsedBlock english_;
  std::unordered_set<std::string> families_;
};

const ShownKeyFinder& walk_keys() {
  static const ShownKeyFinder finder;
  return finder;
}

constexpr std::uint32_t kWalkWidth = 1280, kWalkHeight = 800;

// The program's whole interface on a headless GPU device: the App's own interface host runs
// its frames (menu bar, docks, panels, timeline, dialogs), fed with pointer events as the
// window would feed them. A document of a raster and a graphic layer with one object is open.
struct WalkedProgram {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-shown-keys-walk"};
  double now = 1000;

  // False without a GPU device (the caller skips).
  bool start() {
    if (!test::attach_headless_gpu(app, kWalkWidth, kWalkHeight)) return false;
    // A mode switch goes ahead without its prompt (the prompt is walked as a dialog).
    app.settings.dont_ask_mode_switch = true;
    const auto path = folder.path / "walk.quoril";
    test::write_solid_document(path, 512, 512, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    EXPECT_TRUE(app.live);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    EXPECT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(test::filled_rectangle(7, 20, 20, 200, 120, {200, 40, 40, 255}))},
                                      app.store, doc.width, doc.height));
    app.ui = create_ui_host(app);
    EXPECT_TRUE(app.ui);
    return app.ui != nullptr;
  }
  // One frame with the pointer at `at`; the item under it, or for a hover text that a
  // region shows without a toolkit item of its own, a mark of the region and its text.
  ImGuiID frame(ImVec2 at) {
    ui_host_window_event(app, WindowEvent{window_event::PointerMotion{at.x, at.y}});
    now += 1.0 / 60;
    run_ui_host_frame(app, now, kWalkWidth, kWalkHeight);
    if (!GImGui) return 0;
    if (GImGui->HoveredId != 0) return GImGui->HoveredId;
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->WasActive && !w->Hidden && (w->Flags & ImGuiWindowFlags_Tooltip) && GImGui->HoveredWindow)
        return GImGui->HoveredWindow->ID ^ static_cast<ImGuiID>(w->DrawList->VtxBuffer.Size * 2654435761u);
    return 0;
  }
  UiContext& ui() { return app.ui->ui.ui; }
  // Opens a popup that opens only on a click of its opener, by its id, as such a click does;
  // true once it shows over the `below` popups open before.
  bool open_click_popup(std::uint32_t popup, int below) {
    ui().open_click_popup(popup);
    // The frame that opens it, and the one that shows it at its measured size.
    frame({-100, -100});
    frame({-100, -100});
    return GImGui->OpenPopupStack.Size > below && GImGui->OpenPopupStack.back().Window != nullptr;
  }
  // A right click at `at`: pressed in one frame, let go in the next.
  void right_click(ImVec2 at) {
    using window_event::ButtonChanged;
    frame(at);
    ui_host_window_event(app, WindowEvent{ButtonChanged{MouseButton{MouseButton::Kind::Right}, ElementState::Pressed}});
    frame(at);
    ui_host_window_event(app, WindowEvent{ButtonChanged{MouseButton{MouseButton::Kind::Right}, ElementState::Released}});
    frame(at);
  }
  // Where the docks' panels are: the frame's windows that are not one of its named regions.
  ImRect dock_area() const {
    ImRect area(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& [name, rect] : windows())
      if (name.starts_with("##main_frame/") && !name.starts_with("##main_frame/##")) area.Add(rect);
    return area;
  }
  // The toolkit's windows now shown, by name, with their rectangles.
  std::map<std::string, ImRect> windows() const {
    std::map<std::string, ImRect> out;
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->WasActive && !w->Hidden) out.emplace(w->Name, w->Rect());
    return out;
  }
};

// What the menus read of the App, in a mode.
MenuInputs walk_menu_inputs(App& app, DocumentMode mode) {
  MenuInputs in;
  fill_menu_inputs(app, in);
  in.mode = mode;
  return in;
}

// Every menu of the bar in the mode through a sink that opens every submenu, and the canvas
// context menu; `click` names an entry to click ("path/text"), whose requests land in `out`.
RecordingMenuSink record_walk_menus(App& app, DocumentMode mode, const std::string& click = {},
                                    MenuOutputs* out = nullptr) {
  RecordingMenuSink sink;
  if (!click.empty()) sink.clicks = {click};
  const MenuInputs in = walk_menu_inputs(app, mode);
  MenuOutputs ignored;
  MenuOutputs& requests = out ? *out : ignored;
  for (std::string_view title : bar_titles(mode)) {
    MenuEntry e;
    e.label = menu_title(title);
    if (sink.begin_menu(e)) {
      menu_content(sink, title, in, requests);
      sink.end_menu();
    }
  }
  canvas_context_menu(sink, in, requests);
  return sink;
}

constexpr DocumentMode kWalkModes[] = {DocumentMode::Illustration, DocumentMode::Vector, DocumentMode::Animation};

class ShownKeysWalk : public ::testing::Test {
 protected:
  void TearDown() override { set_ui_language("en-US"); }

  // The keys shown in each language with the pointer on each item of the interface inside
  // `area` in turn (and off them all), once `program` shows what is walked.
  std::map<std::string, std::set<std::string>> walk(WalkedProgram& program, ImRect area) {
    // A menu that opens on hover (a panel's header menu) is read where it opens, then closed
    // so that it does not hide the items behind it; the dialog walked stays open.
    const int open_popups = GImGui->OpenPopupStack.Size;
    const auto close_popups = [open_popups] {
      if (GImGui->OpenPopupStack.Size > open_popups) ImGui::ClosePopupToLevel(open_popups, false);
    };
    std::vector<ImVec2> points{{-100, -100}};
    std::set<ImGuiID> seen;
    // The popups that open only on a click of their opener, as the frames drew the openers.
    std::vector<std::uint32_t> click_popups;
    const auto note_click_popups = [&] {
      for (const std::uint32_t popup : program.ui().click_popups())
        if (std::find(click_popups.begin(), click_popups.end(), popup) == click_popups.end()) click_popups.push_back(popup);
    };
    for (float y = area.Min.y + 2; y < area.Max.y; y += 5)
      for (float x = area.Min.x + 2; x < area.Max.x; x += 12) {
        if (const ImGuiID id = program.frame({x, y}); id != 0 && seen.insert(id).second) points.push_back({x, y});
        note_click_popups();
        close_popups();
      }
    // Each of them opened, and the items in it found as the window's are.
    struct OpenedPopup {
      std::uint32_t popup;
      std::vector<ImVec2> points;
    };
    std::vector<OpenedPopup> opened;
    for (const std::uint32_t popup : click_popups) {
      if (!program.open_click_popup(popup, open_popups)) {
        close_popups();
        continue;
      }
      const ImRect inside = GImGui->OpenPopupStack.back().Window->Rect();
      OpenedPopup walked{popup, {}};
      std::set<ImGuiID> seen_inside;
      // A popup's items are mostly rows as wide as it: a coarser step across finds them.
      for (float y = inside.Min.y + 2; y < inside.Max.y; y += 5)
        for (float x = inside.Min.x + 2; x < inside.Max.x; x += 24)
          if (const ImGuiID id = program.frame({x, y}); id != 0 && seen_inside.insert(id).second) walked.points.push_back({x, y});
      close_popups();
      opened.push_back(std::move(walked));
    }
    // The items whose right click opens a menu (a layer's, a tab's, the canvas's).
    std::vector<ImVec2> menus;
    for (const ImVec2& at : points) {
      program.right_click(at);
      if (GImGui->OpenPopupStack.Size > open_popups) menus.push_back(at);
      close_popups();
    }
    const test::DrawnTextReader* reading = nullptr;
    std::map<std::string, std::set<std::string>> shown;
    const auto read = [&](std::string_view language) {
      for (const std::string& text : reading->read(ImGui::GetDrawData())) {
        ++texts_read;
        if (walk_keys().is_key(text)) shown[std::string(language)].insert(text);
      }
    };
    texts_read = 0;
    for (const UiLanguage& language : ui_languages()) {
      set_ui_language(language.code);
      // The first frames bake the language's glyphs.
      for (int f = 0; f < 3; ++f) program.frame({-100, -100});
      const test::DrawnTextReader reader;
      reading = &reader;
      for (const ImVec2& at : points) {
        // The first frame finds the item under the pointer, the second draws its hover text.
        for (int f = 0; f < 2; ++f) {
          program.frame(at);
          read(language.code);
        }
        close_popups();
      }
      for (const ImVec2& at : menus) {
        program.right_click(at);
        program.frame(at);
        read(language.code);
        close_popups();
      }
      for (const OpenedPopup& popup : opened) {
        if (program.open_click_popup(popup.popup, open_popups)) {
          read(language.code);
          for (const ImVec2& at : popup.points)
            for (int f = 0; f < 2; ++f) {
              program.frame(at);
              read(language.code);
            }
        }
        close_popups();
      }
    }
    set_ui_language("en-US");
    items_found = points.size() - 1;
    menus_found = menus.size();
    click_popups_found = opened.size();
    click_popups_walked += opened.size();
    return shown;
  }
  void expect_no_keys(const std::string& surface, const std::map<std::string, std::set<std::string>>& shown) {
    for (const auto& [language, found] : shown)
      for (const std::string& key : found) ADD_FAILURE() << surface << " shows the key " << key << " in " << language;
  }

  std::size_t texts_read = 0, items_found = 0, menus_found = 0;
  // The popups opened only by a click of their opener, in the last walk and in all of them.
  std::size_t click_popups_found = 0, click_popups_walked = 0;
};

// The window in each mode, then each panel brought to the front of its dock.
TEST_F(ShownKeysWalk, NoPanelOrWindowRegionShowsAKeyInAnyLanguage) {
  ASSERT_GT(walk_keys().size(), 1000u);
  WalkedProgram program;
  if (!program.start()) GTEST_SKIP() << "no GPU device";
  const ImRect window(0, 0, kWalkWidth, kWalkHeight);
  for (const DocumentMode mode : kWalkModes) {
    run_app_action(program.app, make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(mode)));
    const std::string name = fmt::format("the window in mode {}", static_cast<int>(mode));
    expect_no_keys(name, walk(program, window));
    EXPECT_GT(items_found, 20u) << name;
    EXPECT_GT(menus_found, 0u) << name << ": no right click opened a menu";
    EXPECT_GT(click_popups_found, 0u) << name << ": no popup that opens on a click was walked";
  }
  for (int t = 0; t < kPanelTabCount; ++t) {
    const PanelTab tab = static_cast<PanelTab>(t);
    const bool vector = panel_stored_name(tab).starts_with("G");
    run_app_action(program.app, make_action<ActionTag::SwitchMode>(std::uint8_t{vector ? 1 : 0}));
    run_app_action(program.app, make_action<ActionTag::ShowPanel>(payload::U8x2{static_cast<std::uint8_t>(t), 1}));
    program.frame({-100, -100});
    program.frame({-100, -100});
    const std::string name = fmt::format("the {} panel", panel_stored_name(tab));
    expect_no_keys(name, walk(program, program.dock_area()));
    EXPECT_GT(items_found, 0u) << name;
    EXPECT_GT(texts_read, items_found) << name << ": the reader found no texts";
    if (tab == PanelTab::Color) {
      // With a harmony chosen in its list, the panel shows the harmony's swatches too.
      program.ui().memory().set(ui_id("color_panel.harmony"), std::uint8_t{1});
      expect_no_keys(name + " with a harmony", walk(program, program.dock_area()));
      program.ui().memory().set(ui_id("color_panel.harmony"), std::uint8_t{255});
    }
  }
  EXPECT_GT(click_popups_walked, 10u) << "the panels' popups that open on a click were not walked";
}

// Every entry and hover text of every menu of the bar in each mode, and of the canvas
// context menu, as the builders hand them to the toolkit.
TEST_F(ShownKeysWalk, NoMenuEntryOrHoverTextIsAKeyInAnyLanguage) {
  WalkedProgram program;
  if (!program.start()) GTEST_SKIP() << "no GPU device";
  for (const UiLanguage& language : ui_languages()) {
    set_ui_language(language.code);
    for (const DocumentMode mode : kWalkModes) {
      const RecordingMenuSink sink = record_walk_menus(program.app, mode);
      EXPECT_GT(sink.items.size(), 100u);
      for (const RecordedItem& item : sink.items)
        for (const std::string_view text : {item.text(), std::string_view(item.shortcut), std::string_view(item.hover)}) {
          // Each word of the text, as the drawn texts are read.
          std::size_t at = 0;
          while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            if (walk_keys().is_key(text.substr(at, end - at)))
              ADD_FAILURE() << item.path << "/" << item.text() << " shows the key " << text.substr(at, end - at)
                            << " in " << language.code << " (mode " << static_cast<int>(mode) << ")";
            at = end + 1;
          }
        }
    }
  }
}

// Entries whose work starts on the platform window, which a headless App has none of; their
// dialogs have window tests of their own.
const std::set<std::string> kNeedsTheWindow{"Help/Check for Updates\u2026"};

// Every dialog a menu entry opens (an entry ending in "…") in each mode, and the prompts that
// a mode switch and closing an unsaved document ask: each in a program of its own, walked over
// the windows it added.
TEST_F(ShownKeysWalk, NoDialogShowsAKeyInAnyLanguage) {
  struct Opener {
    DocumentMode mode;
    std::string entry;  // the menu entry's "path/text"
  };
  std::vector<Opener> openers;
  {
    WalkedProgram program;
    if (!program.start()) GTEST_SKIP() << "no GPU device";
    std::set<std::string> taken;
    for (const DocumentMode mode : kWalkModes)
      for (const RecordedItem& item : record_walk_menus(program.app, mode).items) {
        const std::string path = item.path.empty() ? std::string(item.text()) : item.path + "/" + std::string(item.text());
        if (item.enabled && item.kind != RecordedItem::Kind::Menu && item.text().ends_with("\u2026") &&
            !kNeedsTheWindow.contains(path) && taken.insert(path).second)
          openers.push_back({mode, path});
      }
    ASSERT_GT(openers.size(), 30u);
    // Close of the edited document, which asks to save it.
    const RecordingMenuSink illustration = record_walk_menus(program.app, DocumentMode::Illustration);
    for (const RecordedItem& item : illustration.items) {
      const std::string path = item.path + "/" + std::string(item.text());
      if (item.text() == tr("menu.close")) openers.push_back({DocumentMode::Illustration, path});
    }
  }
  std::set<std::string> walked;
  const auto open_and_walk = [&](const Opener& opener, const std::function<void(WalkedProgram&)>& open,
                                 const std::string& name) {
    SCOPED_TRACE(name);
    WalkedProgram program;
    ASSERT_TRUE(program.start());
    run_app_action(program.app, make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(opener.mode)));
    // Outside Vector mode the raster layer is the active one, which the filters and
    // adjustments work on.
    if (opener.mode != DocumentMode::Vector) program.app.live->content.layers_state.active_layer = 0;
    program.frame({-100, -100});
    program.frame({-100, -100});
    const std::map<std::string, ImRect> before = program.windows();
    open(program);
    for (int f = 0; f < 3; ++f) program.frame({-100, -100});
    ImRect added(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& [window, rect] : program.windows())
      if (!before.contains(window)) added.Add(rect);
    // An entry that adds no window of ours opens the system's file panel.
    if (added.Min.x > added.Max.x) return;
    added.ClipWith(ImRect(0, 0, kWalkWidth, kWalkHeight));
    walked.insert(name);
    expect_no_keys(name, walk(program, added));
    EXPECT_GT(items_found, 0u) << name;
    EXPECT_GT(texts_read, items_found) << name << ": the reader found no texts";
  };
  for (const Opener& opener : openers) {
    open_and_walk(
        opener,
        [&opener](WalkedProgram& program) {
          MenuOutputs out;
          (void)record_walk_menus(program.app, opener.mode, opener.entry, &out);
          drain_app_actions(program.app, std::move(out.actions));
          handle_menu_requests(program.app, out);
          // The commands the actions queued (Close) run in the program's frame.
          (void)update_frame(program.app, Instant{} + std::chrono::hours(1));
        },
        opener.entry);
  }
  EXPECT_GT(walked.size(), openers.size() / 2);
  EXPECT_TRUE(walked.contains(openers.back().entry)) << "closing the edited document asked nothing";
  open_and_walk(
      {DocumentMode::Illustration, {}},
      [](WalkedProgram& program) {
        program.app.settings.dont_ask_mode_switch = false;
        run_app_action(program.app, make_action<ActionTag::SwitchMode>(std::uint8_t{1}));
      },
      "the mode switch prompt");
  EXPECT_TRUE(walked.contains("the mode switch prompt"));
}

}  // namespace
}  // namespace quoril
