// Every panel, menu and dialog of the program in all five languages, read back from what the
// toolkit drew (hover texts included, with the pointer on each item in turn, the menus a
// right click on an item opens, and the popups and drop-down lists that open only on a click
// of their opener, with the items in them and their hover texts, and so on into the popups
// those items open: a popup's drop-down list, a menu's submenu, an item's right-click menu)
// and from what the menus' builders put in their entries: no text a user sees is a
// localisation key. The walk takes its lists from the
// program itself (the panel vocabulary, the menu bar's titles in each mode, the entries that
// open a dialog, the click-only popups whose openers a frame drew), so a new panel, menu,
// popup or dialog is walked without a change here.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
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
#include "platform_gpu/headless_device.h"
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

// One step on the way to a popup opened over the surface walked, each opening one more popup
// over those before it: a popup that opens only on a click of its opener (by its id), a
// menu that opens with the pointer on its item, or one that a right click on an item opens.
struct PopupStep {
  enum class Kind { Click, Hover, RightClick } kind = Kind::Click;
  std::uint32_t popup = 0;  // the toolkit's id of the popup it opens
  // Hover, RightClick: the item's place from the corner of the popup it is in (from the
  // window's for the first step): a popup opened over a wider one in another language moves
  // with its opener.
  ImVec2 at{};
  // Hover in a popup: the submenu is the `submenu`th from the top that the popup opens, found
  // again in each language (its rows move with texts that wrap, and its id is its label's).
  int submenu = -1;
};
using PopupRoute = std::vector<PopupStep>;

// The program's whole interface on a headless GPU device: the App's own interface host runs
// its frames (menu bar, docks, panels, timeline, dialogs), fed with pointer events as the
// window would feed them. A document of a raster and a graphic layer with one object is open.
struct WalkedProgram {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-shown-keys-walk"};
  double now = 1000;

  // False without a GPU device (the caller skips). Without `gpu` none is attached: the menus'
  // builders read the App and its interface host alone, and a device would compile the
  // canvas's shaders for frames that are never drawn.
  bool start(bool gpu = true) {
    if (gpu && !test::attach_headless_gpu(app, kWalkWidth, kWalkHeight)) return false;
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
    return shows_popup_over(below);
  }
  bool shows_popup_over(int below) const {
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
  // The frames in which a popup just opened takes its place and its measured size.
  void settle(ImVec2 at) {
    frame(at);
    frame(at);
  }
  // Down the rows of the popup on top of the `level` open, the places (from its corner) where
  // the pointer opens a submenu over it, one for each submenu from the top.
  std::vector<ImVec2> submenu_openers(int level) {
    const ImRect rows = GImGui->OpenPopupStack[level - 1].Window->Rect();
    std::vector<ImVec2> out;
    ImGuiID last = 0;
    for (float y = rows.Min.y + 2; y < rows.Max.y && GImGui->OpenPopupStack.Size >= level; y += 4) {
      frame({rows.Min.x + 8, y});
      const ImGuiID opened = GImGui->OpenPopupStack.Size > level ? GImGui->OpenPopupStack[level].PopupId : 0;
      if (opened != 0 && opened != last) out.push_back({8, y - rows.Min.y});
      last = opened;
      if (opened != 0) ImGui::ClosePopupToLevel(level, false);
    }
    return out;
  }
  // The same for the popup `route` opens, once a language.
  const std::vector<ImVec2>& submenu_openers_of(std::span<const PopupStep> route, int level) {
    if (submenus_language != current_ui_language()) {
      submenus_language = std::string(current_ui_language());
      submenus_found.clear();
    }
    std::string key;
    for (const PopupStep& step : route)
      key += fmt::format("{}:{}:{}:{}:{};", int(step.kind), step.popup, step.at.x, step.at.y, step.submenu);
    const auto at = submenus_found.find(key);
    if (at != submenus_found.end()) return at->second;
    return submenus_found.emplace(key, submenu_openers(level)).first->second;
  }
  std::string submenus_language;
  std::map<std::string, std::vector<ImVec2>> submenus_found;
  // The popups walked in this program so far, in the mode they were walked in (by id, and for
  // one opened by hover or right click also by size, as a walk tells them apart): a panel
  // beside the one brought to the front shows the same popups in every walk of a mode, and
  // they were read in every language the first time.
  using WalkedPopup = std::tuple<int, ImGuiID, long, long>;
  std::set<WalkedPopup> popups_walked;
  WalkedPopup walked_popup(ImGuiID popup, long width = -1, long height = -1) {
    return {static_cast<int>(app_document_mode(app)), popup, width, height};
  }
  // Takes `route` over the `below` popups open now; true once its last popup shows.
  bool open_route(const PopupRoute& route, int below) {
    ImVec2 corner{0, 0};
    for (const PopupStep& step : route) {
      ImVec2 at{corner.x + step.at.x, corner.y + step.at.y};
      switch (step.kind) {
        case PopupStep::Kind::Click:
          if (!open_click_popup(step.popup, below)) return false;
          break;
        case PopupStep::Kind::Hover:
          if (step.submenu >= 0) {
            const std::vector<ImVec2>& openers = submenu_openers_of(std::span(route.data(), static_cast<std::size_t>(&step - route.data())), below);
            if (static_cast<std::size_t>(step.submenu) >= openers.size()) return false;
            at = {corner.x + openers[step.submenu].x, corner.y + openers[step.submenu].y};
          }
          settle(at);
          break;
        case PopupStep::Kind::RightClick:
          right_click(at);
          settle(at);
          break;
      }
      // A submenu's id comes from its label, which is another in each language.
      if (!shows_popup_over(below) || (step.kind == PopupStep::Kind::Click && GImGui->OpenPopupStack[below].PopupId != step.popup))
        return false;
      // A popup that does not fit beside its opener once measured moves in a later frame.
      for (int f = 0; f < 4; ++f) {
        const ImGuiWindow* shown = GImGui->OpenPopupStack[below].Window;
        const ImVec2 pos = shown->Pos, size = shown->Size;
        frame(at);
        if (!shows_popup_over(below)) return false;
        shown = GImGui->OpenPopupStack[below].Window;
        if (shown->Pos.x == pos.x && shown->Pos.y == pos.y && shown->Size.x == size.x && shown->Size.y == size.y) break;
      }
      corner = GImGui->OpenPopupStack[below].Window->Pos;
      ++below;
    }
    return true;
  }
  // Where the docks' panels are (the frame's windows that are not one of its named regions),
  // a column for each side of the window with a dock: the canvas between them is walked with
  // the window. With `left_out`, the panels' windows (by name and place) it holds are not.
  using PanelWindows = std::set<std::tuple<std::string, float, float, float, float>>;
  std::vector<ImRect> dock_area(const PanelWindows& left_out = {}) const {
    std::vector<ImRect> columns;
    for (const auto& [name, rect] : panel_windows()) {
      if (left_out.contains({name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y})) continue;
      const auto column = std::ranges::find_if(
          columns, [&rect](const ImRect& c) { return rect.Min.x < c.Max.x && c.Min.x < rect.Max.x; });
      if (column == columns.end())
        columns.push_back(rect);
      else
        column->Add(rect);
    }
    return columns;
  }
  std::map<std::string, ImRect> panel_windows() const {
    std::map<std::string, ImRect> out = windows();
    std::erase_if(out, [](const auto& w) {
      return !w.first.starts_with("##main_frame/") || w.first.starts_with("##main_frame/##");
    });
    return out;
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
  // `areas` in turn (and off them all), once `program` shows what is walked. `sparse` areas
  // hold one large item each (a dialog's backdrop): a coarse step over them finds it.
  std::map<std::string, std::set<std::string>> walk(WalkedProgram& program, std::span<const ImRect> areas,
                                                    std::span<const ImRect> sparse = {}) {
    // A menu that opens on hover (a panel's header menu) is read where it opens, then closed
    // so that it does not hide the items behind it; the dialog walked stays open.
    const int open_popups = GImGui->OpenPopupStack.Size;
    program.submenus_found.clear();
    const auto close_popups = [open_popups] {
      if (GImGui->OpenPopupStack.Size > open_popups) ImGui::ClosePopupToLevel(open_popups, false);
    };
    std::vector<ImVec2> points{{-100, -100}};
    std::set<ImGuiID> seen;
    // The popups opened over the surface, by their ids: each is walked once, however many
    // of its openers there are.
    std::set<ImGuiID> popups_found;
    // The popups that open only on a click of their opener, as the frames drew the openers,
    // and the menus that opened with the pointer on an item.
    std::vector<PopupRoute> routes;
    // The popup each route ends in, once known (a submenu's is known once open).
    std::vector<std::optional<WalkedProgram::WalkedPopup>> route_popups;
    const auto note_click_popups = [&](const PopupRoute& over) {
      for (const std::uint32_t popup : program.ui().click_popups())
        if (popups_found.insert(popup).second && !program.popups_walked.contains(program.walked_popup(popup))) {
          route_popups.push_back(program.walked_popup(popup));
          routes.push_back(over);
          routes.back().push_back({PopupStep::Kind::Click, popup, {}});
        }
    };
    // A popup that `step` opened over the `level` ones before, when it is a new one. One popup
    // may show other items for other openers (the menu of a layer, of a tab, of the canvas):
    // a popup of another size is walked again.
    std::set<std::array<ImGuiID, 3>> sized_popups_found;
    const auto note_opened = [&](const PopupRoute& over, int level, PopupStep step) {
      if (GImGui->OpenPopupStack.Size <= level || !GImGui->OpenPopupStack[level].Window) return;
      step.popup = GImGui->OpenPopupStack[level].PopupId;
      const ImVec2 size = GImGui->OpenPopupStack[level].Window->Size;
      if (popups_found.contains(step.popup) ||
          !sized_popups_found.insert({step.popup, ImGuiID(std::lround(size.x)), ImGuiID(std::lround(size.y))}).second ||
          program.popups_walked.contains(program.walked_popup(step.popup, std::lround(size.x), std::lround(size.y))))
        return;
      route_popups.push_back(program.walked_popup(step.popup, std::lround(size.x), std::lround(size.y)));
      routes.push_back(over);
      routes.back().push_back(step);
    };
    const auto walked_finely = [&areas](float x, float y) {
      return std::ranges::any_of(areas, [&](const ImRect& area) { return area.Contains(ImVec2(x, y)); });
    };
    std::vector<std::pair<ImRect, bool>> grids;  // each area, and whether it is walked coarsely
    for (const ImRect& area : areas) grids.emplace_back(area, false);
    for (const ImRect& area : sparse) grids.emplace_back(area, true);
    for (const auto& [area, coarse] : grids)
      for (float y = area.Min.y + 2; y < area.Max.y; y += coarse ? 64 : 5)
        for (float x = area.Min.x + 2; x < area.Max.x; x += coarse ? 64 : 12) {
          if (coarse && walked_finely(x, y)) continue;
          if (const ImGuiID id = program.frame({x, y}); id != 0 && seen.insert(id).second) points.push_back({x, y});
          // The openers a hover menu draws are reached through it, below.
          if (GImGui->OpenPopupStack.Size > open_popups) {
            program.settle({x, y});
            note_opened({}, open_popups, {PopupStep::Kind::Hover, 0, {x, y}});
          } else {
            note_click_popups({});
          }
          close_popups();
        }
    // The items whose right click opens a menu (a layer's, a tab's, the canvas's), each read
    // where it opens; the first of each menu is walked as the popups are.
    std::vector<ImVec2> menus;
    for (const ImVec2& at : points) {
      program.right_click(at);
      program.settle(at);
      if (GImGui->OpenPopupStack.Size > open_popups) {
        menus.push_back(at);
        note_opened({}, open_popups, {PopupStep::Kind::RightClick, 0, at});
      }
      close_popups();
    }
    // Each of them opened and walked as the window is: its items found with the pointer on
    // each, their hover texts with them, and the popups these open in turn (a button's list,
    // a field's drop-down, a submenu, an item's right-click menu) added behind, up to a few
    // popups deep.
    struct OpenedPopup {
      PopupRoute route;
      std::vector<ImVec2> points;
    };
    constexpr std::size_t kDeepest = 4;
    std::vector<OpenedPopup> opened;
    for (std::size_t next = 0; next < routes.size(); ++next) {
      const PopupRoute route = routes[next];
      const int level = open_popups + static_cast<int>(route.size());
      const auto back_to_route = [&] {
        if (GImGui->OpenPopupStack.Size > level) ImGui::ClosePopupToLevel(level, false);
        return GImGui->OpenPopupStack.Size == level || program.open_route(route, open_popups);
      };
      if (!program.open_route(route, open_popups)) {
        close_popups();
        continue;
      }
      if (route_popups[next]) program.popups_walked.insert(*route_popups[next]);
      const bool deeper = route.size() < kDeepest;
      // The openers drawn in the popup's first frames.
      if (deeper) note_click_popups(route);
      const ImRect inside = GImGui->OpenPopupStack.back().Window->Rect();
      // The places of its items, and of the openers in it, from its corner.
      const auto from_corner = [corner = inside.Min](float x, float y) { return ImVec2(x - corner.x, y - corner.y); };
      OpenedPopup walked{route, {}};
      std::set<ImGuiID> seen_inside;
      bool has_submenus = false;
      // A popup's items are mostly rows as wide as it: a coarser step across finds them.
      for (float y = inside.Min.y + 2; y < inside.Max.y; y += 5)
        for (float x = inside.Min.x + 2; x < inside.Max.x; x += 24) {
          if (const ImGuiID id = program.frame({x, y}); id != 0 && seen_inside.insert(id).second)
            walked.points.push_back(from_corner(x, y));
          if (GImGui->OpenPopupStack.Size > level)
            has_submenus = true;
          else if (deeper)
            note_click_popups(route);
          if (!back_to_route()) break;
        }
      if (deeper && has_submenus && back_to_route()) {
        const std::size_t submenus = program.submenu_openers_of(route, level).size();
        for (std::size_t n = 0; n < submenus; ++n) {
          route_popups.emplace_back();
          routes.push_back(route);
          routes.back().push_back({PopupStep::Kind::Hover, 0, {}, static_cast<int>(n)});
        }
      }
      if (deeper)
        for (const ImVec2& item : walked.points) {
          if (!back_to_route()) break;
          const ImVec2 corner = GImGui->OpenPopupStack.back().Window->Pos;
          const ImVec2 at{corner.x + item.x, corner.y + item.y};
          program.right_click(at);
          program.settle(at);
          note_opened(route, level, {PopupStep::Kind::RightClick, 0, item});
        }
      close_popups();
      opened.push_back(std::move(walked));
    }
    // The glyphs are read from the atlas the frame drew with: the whole atlas of a language
    // arrives a few frames after the glyphs of the interface's own texts, and a reader of the
    // first one would read nothing from then on.
    std::map<std::string, std::set<std::string>> shown;
    std::optional<test::DrawnTextReader> reader;
    std::tuple<const ImFontAtlas*, int, int, int> read_atlas{};
    const auto read = [&](std::string_view language) {
      const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
      int glyphs = 0;
      for (const ImFont* font : atlas->Fonts) glyphs += font->Glyphs.Size;
      if (const auto now = std::tuple(atlas, atlas->TexWidth, atlas->TexHeight, glyphs); !reader || now != read_atlas) {
        reader.emplace();
        read_atlas = now;
      }
      for (const std::string& text : reader->read(ImGui::GetDrawData())) {
        ++texts_read;
        if (walk_keys().is_key(text)) shown[std::string(language)].insert(text);
      }
    };
    texts_read = 0;
    // Japanese last: the program bakes its fonts again on the way into it and out of it, and
    // a surface walked in a program that ends with the walk never takes the way out.
    std::vector<UiLanguage> languages(ui_languages().begin(), ui_languages().end());
    std::ranges::stable_partition(languages, [](const UiLanguage& l) { return l.code != "ja"; });
    for (const UiLanguage& language : languages) {
      set_ui_language(language.code);
      // The first frames bake the language's glyphs.
      for (int f = 0; f < 3; ++f) program.frame({-100, -100});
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
        if (program.open_route(popup.route, open_popups)) {
          read(language.code);
          const ImVec2 corner = GImGui->OpenPopupStack.back().Window->Pos;
          for (const ImVec2& item : popup.points)
            for (int f = 0; f < 2; ++f) {
              program.frame({corner.x + item.x, corner.y + item.y});
              read(language.code);
            }
        }
        close_popups();
      }
    }
    set_ui_language("en-US");
    items_found = points.size() - 1;
    menus_found = menus.size();
    click_popups_found = std::ranges::count_if(
        opened, [](const OpenedPopup& p) { return p.route.size() == 1 && p.route[0].kind == PopupStep::Kind::Click; });
    click_popups_walked += click_popups_found;
    for (const OpenedPopup& popup : opened) nested_popups_walked += popup.route.size() > 1;
    return shown;
  }
  void expect_no_keys(const std::string& surface, const std::map<std::string, std::set<std::string>>& shown) {
    for (const auto& [language, found] : shown)
      for (const std::string& key : found) ADD_FAILURE() << surface << " shows the key " << key << " in " << language;
  }

  std::size_t texts_read = 0, items_found = 0, menus_found = 0;
  // The popups opened only by a click of their opener, in the last walk and in all of them.
  std::size_t click_popups_found = 0, click_popups_walked = 0;
  // The popups walked that open from inside another, in all the walks.
  std::size_t nested_popups_walked = 0;
};

// The window in each mode, then each panel brought to the front of its dock.
TEST_F(ShownKeysWalk, NoPanelOrWindowRegionShowsAKeyInAnyLanguage) {
  ASSERT_GT(walk_keys().size(), 1000u);
  WalkedProgram program;
  if (!program.start()) GTEST_SKIP() << "no GPU device";
  const ImRect window[] = {{0, 0, kWalkWidth, kWalkHeight}};
  // The panels' windows walked in each mode, by name and place: a panel brought to the front
  // leaves the others in its dock as they were walked, so only what it changed is walked.
  std::map<DocumentMode, WalkedProgram::PanelWindows> panels_walked;
  const auto note_panels_walked = [&] {
    for (const auto& [name, rect] : program.panel_windows())
      panels_walked[app_document_mode(program.app)].insert({name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y});
  };
  for (const DocumentMode mode : kWalkModes) {
    run_app_action(program.app, make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(mode)));
    const std::string name = fmt::format("the window in mode {}", static_cast<int>(mode));
    expect_no_keys(name, walk(program, window));
    note_panels_walked();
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
    // A panel already at the front changes nothing: its docks are walked again whole.
    std::vector<ImRect> changed = program.dock_area(panels_walked[app_document_mode(program.app)]);
    if (changed.empty()) changed = program.dock_area();
    expect_no_keys(name, walk(program, changed));
    note_panels_walked();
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
  EXPECT_GT(nested_popups_walked, 10u) << "no popup that opens from inside another was walked";
}

// Every entry and hover text of every menu of the bar in each mode, and of the canvas
// context menu, as the builders hand them to the toolkit.
TEST_F(ShownKeysWalk, NoMenuEntryOrHoverTextIsAKeyInAnyLanguage) {
  WalkedProgram program;
  ASSERT_TRUE(program.start(false));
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
  std::map<DocumentMode, std::set<std::uint32_t>> popups_behind_read;
  const auto open_and_walk = [&](const Opener& opener, const std::function<void(WalkedProgram&)>& open,
                                 const std::string& name) {
    SCOPED_TRACE(name);
    // The textures of the dialogs' programs before are freed only after a presented frame,
    // which a headless program never has: they would all stay held to the end.
    if (auto& device = testing::shared_test_device()) testing::settle_large_releases(*device);
    WalkedProgram program;
    ASSERT_TRUE(program.start());
    run_app_action(program.app, make_action<ActionTag::SwitchMode>(static_cast<std::uint8_t>(opener.mode)));
    // Outside Vector mode the raster layer is the active one, which the filters and
    // adjustments work on.
    if (opener.mode != DocumentMode::Vector) program.app.live->content.layers_state.active_layer = 0;
    program.frame({-100, -100});
    program.frame({-100, -100});
    const std::map<std::string, ImRect> before = program.windows();
    // The popups whose openers the window behind the dialog draws: the same in every dialog's
    // program of a mode, they are read with the first dialog walked in it.
    const std::vector<std::uint32_t> behind = program.ui().click_popups();
    std::set<std::uint32_t>& behind_read = popups_behind_read[opener.mode];
    for (const std::uint32_t popup : behind)
      if (behind_read.contains(popup)) program.popups_walked.insert(program.walked_popup(popup));
    open(program);
    for (int f = 0; f < 3; ++f) program.frame({-100, -100});
    const ImRect whole(0, 0, kWalkWidth, kWalkHeight);
    ImRect added(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), cover(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& [window, rect] : program.windows())
      if (!before.contains(window)) (rect.Contains(whole) ? cover : added).Add(rect);
    // A window over the whole window beside the dialog is a modal's backdrop, one item that
    // takes the pointer off everything behind: the dialog is walked, the backdrop coarsely.
    // Alone it is the dialog itself.
    if (added.Min.x > added.Max.x) std::swap(added, cover);
    // An entry that adds no window of ours opens the system's file panel.
    if (added.Min.x > added.Max.x) return;
    added.ClipWith(whole);
    cover.ClipWith(whole);
    walked.insert(name);
    const std::size_t backdrops = cover.Min.x < cover.Max.x ? 1 : 0;
    expect_no_keys(name, walk(program, std::span(&added, 1), std::span(&cover, backdrops)));
    EXPECT_GT(items_found, 0u) << name;
    EXPECT_GT(texts_read, items_found) << name << ": the reader found no texts";
    for (const std::uint32_t popup : behind)
      if (program.popups_walked.contains(program.walked_popup(popup))) behind_read.insert(popup);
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
