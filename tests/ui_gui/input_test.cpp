#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/gui/input_queue.h"
#include "ui/gui/layers.h"
#include "ui/gui/repaint.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace gui_input;

TEST(InputQueue, PressAndReleaseInOneFrameStayAClick) {
  std::deque<GuiInputEvent> q{PointerMove{10, 10}, Button{0, true}, Button{0, false}, PointerMove{12, 10}};
  // The move first (the hover), then the press, then the release, then the move after it:
  // each button is read at the pointer it was pressed or let go at.
  FilteredBatch first = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(first.events.size(), 1u);
  EXPECT_TRUE(first.more_pending);
  FilteredBatch second = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_TRUE(std::get<Button>(second.events[0]).down);
  EXPECT_TRUE(second.more_pending);
  FilteredBatch third = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(third.events.size(), 1u);
  EXPECT_FALSE(std::get<Button>(third.events[0]).down);
  EXPECT_TRUE(third.more_pending);
  FilteredBatch fourth = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(fourth.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PointerMove>(fourth.events[0]));
  EXPECT_FALSE(fourth.more_pending);
  EXPECT_TRUE(q.empty());
}

// A press and the moves of a quick drag that all arrive before one frame (a slow frame on a
// busy machine): the press lands on the field it was made on and the drag then turns it,
// rather than the press being read where the pointer ended.
TEST(InputQueue, AQuickDragArrivingInOneFrameStartsOnTheFieldItWasPressedOn) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  float value = 0.0f;
  auto run_frame = [&] {
    context.begin_frame({400, 300}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    ImGui::SetNextItemWidth(40);
    ImGui::DragFloat("##field", &value, 0.5f, -360.0f, 360.0f);
    ImGui::End();
    context.end_frame();
  };
  run_frame();
  context.input().push(PointerMove{20, 15});
  run_frame();
  context.input().push(Button{0, true});
  for (int i = 1; i <= 12; ++i) context.input().push(PointerMove{20.0f + 15.0f * i, 15});
  for (int i = 0; i < 4; ++i) run_frame();
  EXPECT_TRUE(context.input().empty());
  EXPECT_GT(value, 10.0f) << "the drag turned the field it was pressed on";
}

// While a field is about to take the keyboard, a batch stops before its first key or text:
// what came before goes, the typing and all after it wait for the next frame.
TEST(InputQueue, KeysWaitWhileAFieldTakesTheKeyboard) {
  for (const KeyboardWait wait : {KeyboardWait::No, KeyboardWait::UntilFieldFocused}) {
    std::deque<GuiInputEvent> q{Button{0, false}, Modifiers{false, true, false, false}, Key{'H', true, false},
                                Text{"H"}, Button{1, true}};
    const FilteredBatch b = take_frame_batch(q, InputBlocking::Open, wait);
    if (wait == KeyboardWait::No) {
      EXPECT_EQ(b.events.size(), 5u);
      EXPECT_FALSE(b.more_pending);
    } else {
      EXPECT_EQ(b.events.size(), 2u);
      EXPECT_TRUE(b.more_pending);
      ASSERT_EQ(q.size(), 3u);
      EXPECT_TRUE(std::holds_alternative<Key>(q.front()));
    }
  }
}

// A field that asks for the keyboard gets it from the toolkit at the next frame's start: the
// letters typed right after the frame that asked all reach it, none read by a frame in which
// nothing has the keyboard.
TEST(InputQueue, LettersTypedAsAFieldAsksForTheKeyboardReachIt) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  char text[32] = {};
  bool ask = false;
  auto run_frame = [&] {
    context.begin_frame({400, 300}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    if (std::exchange(ask, false)) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", text, sizeof text);
    ImGui::End();
    context.end_frame();
  };
  run_frame();
  ask = true;
  run_frame();
  for (const char* letter : {"H", "i", "!"}) {
    const int key = letter[0] == '!' ? '1' : std::toupper(static_cast<unsigned char>(letter[0]));
    context.input().push(Key{key, true, false});
    context.input().push(Text{letter});
    context.input().push(Key{key, false, false});
  }
  for (int i = 0; i < 12 && !context.input().empty(); ++i) run_frame();
  run_frame();
  EXPECT_STREQ(text, "Hi!");
}

// A double-click on a number opens a field for typing, which takes the keyboard two frames
// after the frame that read the double-click. From the second press's arrival until the field
// has the keyboard the interface says a field may be opening, so the shell keeps keys typed
// meanwhile for it; a single click, presses too far apart in time or place, and a
// double-click that opens nothing say so never or for a few frames only. The presses' times
// are the events', not the frames' that read them.
TEST(InputQueue, ADoubleClickSaysAFieldMayOpenUntilTheFieldHasTheKeyboard) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  bool editing = false, focus_next = false;
  char text[16] = "100";
  // The frames' clock follows the events' times, as a real window's does.
  double clock = 0.5, frame_step = 1.0 / 60.0;
  auto run_frame = [&] {
    clock += frame_step;
    context.begin_frame({400, 300}, clock, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    if (editing) {
      if (std::exchange(focus_next, false)) ImGui::SetKeyboardFocusHere();
      ImGui::SetNextItemWidth(60);
      ImGui::InputText("##typed", text, sizeof text);
    } else {
      ImGui::InvisibleButton("##number", ImVec2(60, 20));
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) editing = focus_next = true;
    }
    // Empty room beside it, where a double-click opens nothing.
    ImGui::SetCursorScreenPos(ImVec2(150, 10));
    ImGui::InvisibleButton("##empty", ImVec2(60, 20));
    ImGui::End();
    context.end_frame();
  };
  auto send = [&](WindowEvent e) { context.input().push_window_event(e); };
  auto press = [&](bool down, double at) {
    clock = std::max(clock, at);
    send(window_event::ButtonChanged{MouseButton{MouseButton::Kind::Left}, down ? ElementState::Pressed : ElementState::Released,
                                     PointingDevice::Mouse, at});
  };
  // Runs frames until the queue is read and a few more, noting in which the interface said a
  // field may open, and whether it said so once a field had the keyboard.
  auto frames = [&](int extra) {
    int saying = 0;
    bool after_typing = false;
    for (int i = 0; i < 16 && (!context.input().empty() || extra-- > 0); ++i) {
      run_frame();
      const bool typing = ImGui::GetIO().WantTextInput;
      if (context.field_may_open_on_double_click()) {
        ++saying;
        after_typing = after_typing || typing;
      }
    }
    return std::pair{saying, after_typing};
  };
  run_frame();
  send(window_event::PointerMotion{30, 20, PointingDevice::Mouse, 1.0});
  frames(1);
  // One click, and a second one long after it: no double-click.
  press(true, 1.0);
  press(false, 1.05);
  EXPECT_FALSE(context.field_may_open_on_double_click());
  EXPECT_EQ(frames(4).first, 0) << "a single click";
  press(true, 2.0);
  press(false, 2.05);
  EXPECT_EQ(frames(4).first, 0) << "a click a second after the one before";
  // A second press far from the first, soon after it: no double-click either.
  send(window_event::PointerMotion{180, 20, PointingDevice::Mouse, 2.1});
  press(true, 2.15);
  press(false, 2.2);
  EXPECT_EQ(frames(4).first, 0) << "a press away from the one before";
  // A double-click on the empty room: a field may open for a few frames, then no longer.
  press(true, 3.0);
  press(false, 3.05);
  press(true, 3.15);
  EXPECT_TRUE(context.field_may_open_on_double_click()) << "the second press waits to be read";
  press(false, 3.2);
  const auto [on_empty, _] = frames(6);
  EXPECT_GT(on_empty, 0);
  EXPECT_LE(on_empty, 8) << "a double-click that opened nothing held the keyboard on";
  EXPECT_FALSE(context.field_may_open_on_double_click());
  // A double-click on the number: said from the second press until the field has the keyboard.
  send(window_event::PointerMotion{30, 20, PointingDevice::Mouse, 4.0});
  frames(1);
  press(true, 4.1);
  press(false, 4.15);
  press(true, 4.25);
  EXPECT_TRUE(context.field_may_open_on_double_click());
  press(false, 4.3);
  const auto [on_number, once_typing] = frames(6);
  EXPECT_TRUE(editing);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field did not take the keyboard";
  EXPECT_GT(on_number, 0);
  EXPECT_FALSE(once_typing) << "still said once the field had the keyboard";
  EXPECT_FALSE(context.field_may_open_on_double_click());

  // A loaded machine: the double-click's events arrive together and the frames that read them
  // one by one come half a second apart. It is a double-click still, as the events' times tell,
  // and the field opens and takes the keyboard.
  editing = false;
  frames(2);
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  frame_step = 0.5;
  const double t = clock + 2.0;
  press(true, t);
  press(false, t + 0.05);
  press(true, t + 0.12);
  press(false, t + 0.17);
  const auto [on_slow_frames, typing_when_said] = frames(6);
  EXPECT_TRUE(editing) << "a double-click read over slow frames opened no field";
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  EXPECT_GT(on_slow_frames, 0);
  EXPECT_FALSE(typing_when_said);
}

TEST(InputQueue, DifferentButtonsAndKeysShareAFrame) {
  std::deque<GuiInputEvent> q{Button{0, true}, Button{1, true}, Key{ImGuiKey_Enter, true, false},
                              Key{ImGuiKey_Tab, true, false}};
  FilteredBatch b = take_frame_batch(q, InputBlocking::Open);
  EXPECT_EQ(b.events.size(), 4u);
  EXPECT_FALSE(b.more_pending);
}

// Ctrl held, A typed, Ctrl let go, all before one frame: the release waits, so the frame with
// the "a" still has Ctrl down and a text field selects rather than types.
TEST(InputQueue, AModifierChangeAfterAKeyWaitsAFrame) {
  std::deque<GuiInputEvent> q{Modifiers{true, false, false, false}, Key{ImGuiKey_A, true, false}, Text{"a"},
                              Key{ImGuiKey_A, false, false}, Modifiers{false, false, false, false}};
  FilteredBatch first = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(first.events.size(), 3u);
  EXPECT_TRUE(std::get<Modifiers>(first.events[0]).ctrl);
  EXPECT_TRUE(first.more_pending);
  FilteredBatch second = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(second.events.size(), 1u) << "the key's release";
  FilteredBatch third = take_frame_batch(q, InputBlocking::Open);
  ASSERT_EQ(third.events.size(), 1u);
  EXPECT_FALSE(std::get<Modifiers>(third.events[0]).ctrl);
  EXPECT_TRUE(q.empty());
}

TEST(InputQueue, BlockedInputKeepsPointerAndPlainButtonsOnly) {
  std::deque<GuiInputEvent> q{Modifiers{false, true, false, false}, Button{0, true}, PointerMove{1, 2},
                              Wheel{0, 1},  Text{"a"},   Key{ImGuiKey_Escape, true, true},
                              Key{ImGuiKey_Enter, true, false}, Focus{false}, PointerGone{}};
  // A cleared modifier state first, so a Shift-click arrives as a plain click; the move after
  // the press waits for the next frame, as it does in open input.
  FilteredBatch b = take_frame_batch(q, InputBlocking::Blocked);
  ASSERT_EQ(b.events.size(), 2u);
  const auto& mods = std::get<Modifiers>(b.events[0]);
  EXPECT_FALSE(mods.shift || mods.ctrl || mods.alt || mods.super);
  EXPECT_TRUE(std::holds_alternative<Button>(b.events[1]));
  EXPECT_TRUE(b.more_pending);
  FilteredBatch rest = take_frame_batch(q, InputBlocking::Blocked);
  EXPECT_TRUE(rest.escape_while_blocked);
  ASSERT_EQ(rest.events.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Modifiers>(rest.events[0]));
  EXPECT_TRUE(std::holds_alternative<PointerMove>(rest.events[1]));
  EXPECT_TRUE(std::holds_alternative<Focus>(rest.events[2]));
  EXPECT_TRUE(std::holds_alternative<PointerGone>(rest.events[3]));
  EXPECT_TRUE(q.empty());
}

TEST(InputQueue, ShortClickReachesAButtonThroughTwoFrames) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  auto run_frame = [&](bool& clicked) {
    context.begin_frame({400, 300}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    if (ImGui::Button("OK", ImVec2(50, 30))) clicked = true;
    ImGui::End();
    context.end_frame();
  };
  bool clicked = false;
  run_frame(clicked);  // the window and its button exist
  context.input().push(PointerMove{20, 20});
  run_frame(clicked);  // hover
  context.input().push(Button{0, true});
  context.input().push(Button{0, false});
  run_frame(clicked);
  EXPECT_FALSE(context.input().empty());
  run_frame(clicked);
  EXPECT_TRUE(clicked);
  // A click that arrives together with the move onto the button still lands.
  clicked = false;
  context.input().push(PointerMove{300, 300});
  run_frame(clicked);
  context.input().push(PointerMove{25, 25});
  context.input().push(Button{0, true});
  context.input().push(Button{0, false});
  for (int i = 0; i < 3; ++i) run_frame(clicked);
  EXPECT_TRUE(context.input().empty());
  EXPECT_TRUE(clicked);
}

// A menu opened from a button, beside a name field, a number field, a drag number, a button
// and a list row. A press outside the menu closes it; on the name, number or drag-number field
// it also starts the typing there (the keys no longer go to the shortcuts), on anything else
// it does nothing more: the button is not pressed, the row not selected, and the menu's own
// button does not open it again. A press on an entry is the menu's.
TEST(PopupPress, APressThatClosesAMenuStartsTypingInAFieldAndReachesNothingElse) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  bool open = false, entry = false, button = false, row = false;
  char name[32] = "";
  int count = 4;
  float drag = 1.0f;
  auto run_frame = [&] {
    context.begin_frame({400, 300}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    if (ImGui::Button("Menu", ImVec2(60, 20))) ImGui::OpenPopup("menu");
    ImGui::SetNextWindowPos(ImVec2(200, 10));
    open = ImGui::BeginPopup("menu");
    if (open) {
      if (ImGui::Button("Entry", ImVec2(60, 20))) {
        entry = true;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::SetCursorScreenPos(ImVec2(10, 100));
    ImGui::SetNextItemWidth(120);
    ImGui::InputText("##name", name, sizeof name);
    ImGui::SetCursorScreenPos(ImVec2(10, 130));
    ImGui::SetNextItemWidth(120);
    ImGui::InputInt("##count", &count, 0);
    ImGui::SetCursorScreenPos(ImVec2(10, 160));
    ImGui::SetNextItemWidth(120);
    ImGui::DragFloat("##drag", &drag, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(10, 190));
    if (ImGui::Button("Other", ImVec2(60, 20))) button = true;
    ImGui::SetCursorScreenPos(ImVec2(10, 220));
    if (ImGui::Selectable("Row", row, 0, ImVec2(120, 20))) row = true;
    ImGui::End();
    context.end_frame();
  };
  auto move = [&](float x, float y) {
    context.input().push(PointerMove{x, y});
    for (int i = 0; i < 2; ++i) run_frame();
  };
  auto click = [&](float x, float y) {
    context.input().push(PointerMove{x, y});
    context.input().push(Button{0, true});
    context.input().push(Button{0, false});
    for (int i = 0; i < 5; ++i) run_frame();
  };
  auto open_menu = [&] {
    click(30, 20);
    ASSERT_TRUE(open);
  };
  run_frame();
  open_menu();
  click(40, 110);
  EXPECT_FALSE(open);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the press that closed the menu did not reach the name field";
  context.input().push(Text{"Poster"});
  run_frame();
  EXPECT_STREQ(name, "Poster");
  click(300, 280);  // off the field, which keeps the name
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);

  struct Field {
    const char* what;
    float x, y;
  };
  for (const Field& f : {Field{"the number field", 40, 140}, Field{"the drag number", 40, 170}}) {
    open_menu();
    click(f.x, f.y);
    EXPECT_FALSE(open) << f.what;
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the press that closed the menu did not reach " << f.what;
    click(300, 280);
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(drag, 1.0f) << "the press that closed the menu moved the drag number";
  // The drag number takes the whole typed value, its old one replaced.
  open_menu();
  click(40, 170);
  context.input().push(Text{"2.5"});
  context.input().push(Key{ImGuiKey_Enter, true, false});
  context.input().push(Key{ImGuiKey_Enter, false, false});
  for (int i = 0; i < 3; ++i) run_frame();
  EXPECT_EQ(drag, 2.5f);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Enter did not end the typing";

  // Held and dragged, the closing press is no click on what it ends on.
  open_menu();
  context.input().push(PointerMove{300, 110});
  context.input().push(Button{0, true});
  run_frame();
  run_frame();
  move(40, 110);
  context.input().push(Button{0, false});
  for (int i = 0; i < 4; ++i) run_frame();
  EXPECT_FALSE(open);
  EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "a drag that closed the menu started typing where it ended";

  struct Case {
    const char* what;
    float x, y;
  };
  for (const Case& c : {Case{"the button", 30, 200}, Case{"the list row", 40, 230}, Case{"the menu's own button", 30, 20}}) {
    open_menu();
    click(c.x, c.y);
    run_frame();
    EXPECT_FALSE(open) << c.what;
    EXPECT_FALSE(ImGui::GetIO().WantTextInput) << c.what;
    EXPECT_EQ(ImGui::GetActiveID(), 0u) << c.what;
  }
  EXPECT_FALSE(button) << "the press that closed the menu pressed a button";
  EXPECT_FALSE(row) << "the press that closed the menu selected a row";

  open_menu();
  click(220, 20);
  EXPECT_TRUE(entry);
  // Without a menu the button and the row take a click as ever.
  click(30, 200);
  click(40, 230);
  EXPECT_TRUE(button);
  EXPECT_TRUE(row);
}

TEST(Layers, TopmostLayerByOrderThenByRegistration) {
  LayerRegistry r;
  r.begin_frame();
  r.add({1, LayerOrder::Background, UiRect::from_min_max(0, 0, 100, 100)});
  r.add({2, LayerOrder::Windows, UiRect::from_min_max(10, 10, 50, 50)});
  r.add({3, LayerOrder::Windows, UiRect::from_min_max(40, 40, 60, 60)});
  r.add({4, LayerOrder::Popups, UiRect::from_min_max(45, 45, 48, 48)});
  r.add({5, LayerOrder::Tooltips, UiRect::from_min_max(0, 0, 100, 100), LayerInput::PassThrough});
  // Not visible until the frame ends: the last finished frame answers.
  EXPECT_FALSE(r.topmost_at({20, 20}));
  r.end_frame();
  EXPECT_EQ(r.topmost_at({20, 20})->id, 2u);
  EXPECT_EQ(r.topmost_at({45, 45})->id, 4u);
  EXPECT_EQ(r.topmost_at({44, 44})->id, 3u);
  EXPECT_EQ(r.topmost_at({60, 60})->id, 3u);  // edges count
  EXPECT_EQ(r.topmost_at({90, 90})->id, 1u);
  EXPECT_FALSE(r.topmost_at({101, 5}));
}

TEST(Repaint, NothingAskedMeansNoFrame) {
  RepaintScheduler s;
  EXPECT_FALSE(s.take());
  s.request_after(std::chrono::seconds(2));
  s.request_after(std::chrono::seconds(1));
  EXPECT_EQ(s.take(), std::chrono::nanoseconds(std::chrono::seconds(1)));
  EXPECT_FALSE(s.take());
  s.request_settle_frames(2);
  EXPECT_EQ(s.take(), std::chrono::nanoseconds(0));
  EXPECT_EQ(s.take(), std::chrono::nanoseconds(0));
  EXPECT_FALSE(s.take());
}

TEST(UiScale, ClampedAndNonFiniteIsOne) {
  EXPECT_FLOAT_EQ(clamp_ui_scale(0.3f), 0.6f);
  EXPECT_FLOAT_EQ(clamp_ui_scale(2.5f), 2.0f);
  EXPECT_FLOAT_EQ(clamp_ui_scale(std::numeric_limits<float>::quiet_NaN()), 1.0f);
  UiContext c;
  EXPECT_FALSE(c.set_scale(1.0f, 1.0005f));  // within 0.001: not set again
  EXPECT_TRUE(c.set_scale(1.0f, 2.5f));
  EXPECT_FLOAT_EQ(c.pixels_per_point(), 2.0f);
}

}  // namespace
}  // namespace quoril
