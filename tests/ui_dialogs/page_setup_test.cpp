// Page Setup: millimetres to pixels at the page's resolution, the change Apply sends, and
// the host turning a dismissal into ClosePageSetup while leaving the draft to the handler.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/dialogs/page_setup_dialog.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(PageSetup, MillimetresBecomePixelsAtThePagesResolution) {
  const float p300 = page_pixels_per_mm(300);
  struct Case {
    float mm;
    std::uint32_t px;
  };
  for (const Case c : {Case{3, 35}, Case{5, 59}, Case{0, 0}, Case{-2, 0}, Case{std::nanf(""), 0}, Case{25, 295}})
    EXPECT_EQ(page_mm_to_pixels(c.mm, p300), c.px) << c.mm;
  // A resolution of 0 or not a number still gives a usable scale.
  EXPECT_FLOAT_EQ(page_pixels_per_mm(0), 0.01f);
  EXPECT_FLOAT_EQ(page_pixels_per_mm(std::nanf("")), 0.01f);
  EXPECT_FLOAT_EQ(page_pixels_per_mm(-300), 0.01f);

  PageSetupDraft draft{"Page 2", 42, 3, 5, 300, true};
  EXPECT_EQ(page_setup_change(draft, p300), (PageSetupChange{42, std::pair{35u, 59u}}));
  // Turned off, the page follows the Book again: no pair is sent.
  draft.own_setup = false;
  EXPECT_EQ(page_setup_change(draft, p300), (PageSetupChange{42, std::nullopt}));
  EXPECT_EQ(page_setup_note(300), "Millimeters at this page's 300 DPI. The guides are drawn on canvas and never "
                                  "composited into the artwork.");
}

TEST(PageSetup, ADismissalSendsCloseAndLeavesTheDraftToItsHandler) {
  struct Scripted final : ModalPresenter {
    bool dismiss = false;
    int shown = 0;
    ModalResult present(const ModalSpec& spec, const ModalBody&) override {
      EXPECT_EQ(spec.id, kPageSetupModalId);
      ++shown;
      return {BodyAnswer::None, dismiss};
    }
    float screen_width() const override { return 800; }
  } p;
  UiContext context;
  std::optional<PageSetupDraft> draft;
  std::vector<AppAction> actions;
  host_page_setup_dialog(p, context, draft, actions);
  EXPECT_EQ(p.shown, 0);

  draft = PageSetupDraft{"Cover", 7, 3, 5, 300, true};
  host_page_setup_dialog(p, context, draft, actions);
  EXPECT_TRUE(actions.empty());
  p.dismiss = true;
  host_page_setup_dialog(p, context, draft, actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::ClosePageSetup);
  EXPECT_TRUE(draft.has_value());  // still shown in the frame of the dismissal
}

TEST(PageSetup, DrawsFrameAfterFrameWithoutAnAnswer) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  ImGuiModalPresenter presenter(context);
  std::optional<PageSetupDraft> draft = PageSetupDraft{"Cover", 7, 3, 5, 300, false};
  std::vector<AppAction> actions;
  for (int i = 0; i < 4; ++i) {
    context.begin_frame({800, 600}, 0, InputBlocking::Open);
    host_page_setup_dialog(presenter, context, draft, actions);
    context.end_frame();
  }
  EXPECT_TRUE(actions.empty());
  ASSERT_TRUE(draft.has_value());
  EXPECT_FLOAT_EQ(draft->bleed, 3);
}

}  // namespace
}  // namespace quoril
