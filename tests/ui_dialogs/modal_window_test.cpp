#include <gtest/gtest.h>
#include <imgui.h>

#include <map>

#include "ui/dialogs/modal_host.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace gui_input;

// Modals drawn by the real presenter, frame after frame, while they are up (lower ids first,
// so the highest id is the topmost).
struct Modals {
  UiContext context;
  ImGuiModalPresenter presenter{context};
  std::map<std::uint64_t, bool> up;
  std::map<std::uint64_t, bool> closes_on_backdrop;
  ModalBody body = [] { return BodyAnswer::None; };
  Modals() { context.install_fonts(FontDefinitions{}, false); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      context.begin_frame({800, 600}, 0, InputBlocking::Open);
      for (auto& [id, shown] : up)
        if (shown && presenter.present({id, 200, closes_on_backdrop[id]}, body).dismissed) shown = false;
      context.end_frame();
    }
  }
  void click(float x, float y) {
    context.input().push(PointerMove{x, y});
    frames(1);
    context.input().push(Button{0, true});
    context.input().push(Button{0, false});
    frames(3);
  }
};

TEST(ModalWindow, OnlyTheTopmostTakesEscapeAndTheBackdropDismissesNothing) {
  Modals m;
  m.up = {{1, true}, {2, true}};
  m.frames(3);
  const int escape = gui_key_of_code("Escape");
  ASSERT_GE(escape, 0);
  m.context.input().push(Key{escape, true, true});
  m.context.input().push(Key{escape, false, true});
  m.frames(3);
  EXPECT_TRUE(m.up[1]);
  EXPECT_FALSE(m.up[2]);
  // A click on the backdrop far from the dialog leaves the one left up.
  m.frames(2);
  m.click(10, 10);
  EXPECT_TRUE(m.up[1]);
}

TEST(ModalWindow, ClickInsideTheDialogKeepsItUp) {
  Modals m;
  m.up = {{1, true}};
  m.closes_on_backdrop = {{1, true}};
  m.frames(3);
  m.click(400, 300);
  EXPECT_TRUE(m.up[1]);
}

// A press on the backdrop while a list of the dialog is open closes the list only; the next
// one closes the dialog.
TEST(ModalWindow, ABackdropClickBesideAnOpenListClosesTheListOnly) {
  Modals m;
  m.up = {{1, true}};
  m.closes_on_backdrop = {{1, true}};
  ImVec2 combo_at{0, 0};
  bool listed = false;
  m.body = [&] {
    if ((listed = ImGui::BeginCombo("##list", "One"))) {
      ImGui::Selectable("Two");
      ImGui::EndCombo();
    }
    combo_at = ImGui::GetItemRectMin();
    return BodyAnswer::None;
  };
  m.frames(3);
  m.click(combo_at.x + 5, combo_at.y + 5);
  ASSERT_TRUE(listed);
  m.click(10, 10);
  EXPECT_FALSE(listed);
  EXPECT_TRUE(m.up[1]) << "the press that closed the list also closed the dialog";
  m.click(10, 10);
  EXPECT_FALSE(m.up[1]);
}

// Where the backdrop closes a dialog, a click on it reaches only the topmost one; the one
// below closes with the next click on its own backdrop.
TEST(ModalWindow, ABackdropClickDismissesOnlyTheTopmostOfTheDialogsItCloses) {
  Modals m;
  m.up = {{1, true}, {2, true}};
  m.closes_on_backdrop = {{1, true}, {2, true}};
  m.frames(3);
  m.click(10, 10);
  EXPECT_TRUE(m.up[1]);
  EXPECT_FALSE(m.up[2]);
  m.click(10, 10);
  EXPECT_FALSE(m.up[1]);
}

// A press on the backdrop that travels before it lifts is a stroke begun by mistake, not a
// click: the dialog stays up, so the button the user reaches for next is still there; a
// click that hardly moves still closes it.
TEST(ModalWindow, ADragOnTheBackdropKeepsTheDialogUp) {
  Modals m;
  m.up = {{1, true}};
  m.closes_on_backdrop = {{1, true}};
  m.frames(3);
  m.context.input().push(PointerMove{10, 10});
  m.frames(1);
  m.context.input().push(Button{0, true});
  m.frames(1);
  for (const float y : {40.0f, 120.0f, 260.0f}) {
    m.context.input().push(PointerMove{12, y});
    m.frames(1);
  }
  m.context.input().push(Button{0, false});
  m.frames(3);
  EXPECT_TRUE(m.up[1]) << "a drag dismissed the dialog";
  m.context.input().push(PointerMove{20, 500});
  m.frames(1);
  m.context.input().push(Button{0, true});
  m.context.input().push(PointerMove{22, 501});
  m.context.input().push(Button{0, false});
  m.frames(3);
  EXPECT_FALSE(m.up[1]) << "a click that barely moved kept the dialog up";
}

// Any press that travels past the toolkit's drag threshold is a drag, however short: one of
// 10 to 100 px across the backdrop (a stroke begun on the dimmed canvas) keeps the dialog up
// as a long one does, and a click beside it afterwards still closes it.
TEST(ModalWindow, AShortDragOnTheBackdropKeepsTheDialogUp) {
  struct Case {
    float dx, dy;
  };
  for (const Case c : {Case{10, 0}, Case{0, 24}, Case{-40, 35}, Case{70, 0}, Case{0, -99}}) {
    Modals m;
    m.up = {{1, true}};
    m.closes_on_backdrop = {{1, true}};
    m.frames(3);
    const float x = 150, y = 150;
    m.context.input().push(PointerMove{x, y});
    m.frames(1);
    m.context.input().push(Button{0, true});
    m.frames(1);
    for (const float t : {0.25f, 0.5f, 0.75f, 1.0f}) {
      m.context.input().push(PointerMove{x + c.dx * t, y + c.dy * t});
      m.frames(1);
    }
    m.context.input().push(Button{0, false});
    m.frames(3);
    EXPECT_TRUE(m.up[1]) << "a drag of " << c.dx << ", " << c.dy << " px dismissed the dialog";
    m.click(150, 150);
    EXPECT_FALSE(m.up[1]) << "a click after the drag of " << c.dx << ", " << c.dy << " px kept the dialog up";
  }
}

// The click that opens a dialog reaches the toolkit only after the dialog shows (its input is
// trickled a frame late): its release on the backdrop leaves the new dialog up, and a click
// made while it shows closes it.
TEST(ModalWindow, TheClickThatOpensABackdropClosingDialogLeavesItUp) {
  Modals m;
  m.closes_on_backdrop = {{1, true}};
  for (const bool moved_with_the_click : {false, true}) {
    SCOPED_TRACE(moved_with_the_click ? "the press comes a frame after the pointer's move" : "pointer still");
    m.up = {};
    m.frames(2);
    if (!moved_with_the_click) {
      m.context.input().push(PointerMove{10, 10});
      m.frames(1);
    } else {
      m.context.input().push(PointerMove{12, 12});
    }
    m.context.input().push(Button{0, true});
    m.context.input().push(Button{0, false});
    m.up = {{1, true}};
    m.frames(3);
    EXPECT_TRUE(m.up[1]);
  }
  m.click(10, 10);
  EXPECT_FALSE(m.up[1]);
}

// A dialog sizes itself over its first frames: the loop is asked for them, so the dialog and
// its shadow settle even when nothing else moves.
TEST(ModalWindow, AnAppearingDialogAsksForTheFramesItNeedsToSettle) {
  Modals m;
  m.up = {{1, true}};
  (void)m.context.repaint().take();
  m.frames(1);
  const auto next = m.context.repaint().take();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, RepaintScheduler::Duration::zero());
}

}  // namespace
}  // namespace quoril
