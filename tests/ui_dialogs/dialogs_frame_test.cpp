/*
 * Tests the per-frame run of the dialog hosts at two levels. The first two tests pass a recording
 * presenter, so they see which modals are asked for without drawing them. The last one goes
 * through begin_frame, run_dialogs_frame and end_frame with real ImGui windows and queued input.
 * In both cases the dialogs live in DialogsState, and what the user chose comes back as actions.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/dialogs/dialogs_frame.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

// Records the ids the hosts present, in order.
struct Recorder final : ModalPresenter {
  std::vector<std::uint64_t> shown;
  // Does not call the body and returns an empty result, as if no button had been pressed. That is
  // why the hosts produce no actions in these tests.
  ModalResult present(const ModalSpec& spec, const ModalBody&) override {
    shown.push_back(spec.id);
    return {};
  }
  float screen_width() const override { return 1000; }
};

TEST(DialogsFrame, HostsRunInTheirOrderAndOnlyWhileTheirStateIsSet) {
  UiContext context;
  DialogsState s;
  std::vector<AppAction> actions;
  Recorder r;
  run_dialog_hosts(r, context, false, s, {}, actions);
  EXPECT_TRUE(r.shown.empty());
  // The states are set in a different order from the one expected below: the close prompt comes
  // before the vector layer message and the notice. The ids must follow the hosts' fixed order,
  // not the order of setting.
  s.new_document = NewDocumentDialog{};
  s.notice_modals.about_open = true;
  s.close_prompt = ClosePrompt{1, "a"};
  s.book_prompt = BookPrompt{"b", {}};
  s.delete_page = DeletePagePrompt{0, "p"};
  s.vector_layer_message = "m";
  s.welcome_back = WelcomeBackPrompt{"a", "/a"};
  show_notice(s.notices, "t", "b");
  run_dialog_hosts(r, context, false, s, {}, actions);
  EXPECT_EQ(r.shown, (std::vector<std::uint64_t>{kNewDocumentModalId, kAboutModalId, kVectorLayerModalId,
                                                 kNoticeModalId, kClosePromptModalId, kBookPromptModalId,
                                                 kDeletePageModalId, kWelcomeBackModalId}));
  EXPECT_TRUE(actions.empty());
}

TEST(DialogsFrame, StatusLineExpiresAndAsksForItsRepaint) {
  UiContext context;
  DialogsState s;
  std::vector<AppAction> actions;
  Recorder r;
  show_status(s.notices, "Saved", std::nullopt, StatusLevel::Success);
  DialogsFrameInput in;
  // The time is passed in, so the test moves the clock itself and never waits.
  in.now = std::chrono::steady_clock::time_point{} + 10s;
  const DialogsFrameOutput first = run_dialog_hosts(r, context, false, s, in, actions);
  ASSERT_TRUE(first.status);
  EXPECT_EQ(first.status->title, "Saved");
  // An idle interface draws no new frame, so the line has to request one or it would stay on
  // screen after expiring.
  EXPECT_TRUE(context.repaint().pending());
  in.now += 4s;
  EXPECT_FALSE(run_dialog_hosts(r, context, false, s, in, actions).status);
}

// The real frame: the New Document dialog's Create makes a document of the typed size.
TEST(DialogsFrame, NewDocumentCreateInARealFrame) {
  UiContext context;
  // Fonts have to be in place before the first frame lays out any text.
  context.install_fonts(FontDefinitions{}, false);
  DialogsState s;
  s.new_document = NewDocumentDialog{};
  s.new_document->width = 640;
  s.new_document->height = 480;
  std::vector<AppAction> actions;
  auto frame = [&] {
    context.begin_frame({900, 700}, 0, InputBlocking::Open);
    run_dialogs_frame(context, s, {}, actions);
    context.end_frame();
  };
  // ImGui fits a window to content measured in an earlier frame, so the size is read only after a
  // few frames.
  for (int i = 0; i < 3; ++i) frame();
  // The dialog keeps its size from frame to frame.
  ImGuiWindow* dialog = nullptr;
  // The backdrop shares the "##modal" prefix and has to be excluded, or its size could be taken
  // for the dialog's.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).starts_with("##modal") && !std::string_view(w->Name).ends_with("_backdrop")) dialog = w;
  ASSERT_NE(dialog, nullptr);
  const ImVec2 size = dialog->Size;
  frame();
  EXPECT_EQ(dialog->Size.x, size.x);
  EXPECT_LT(size.x, 420);
  // The primary button sits at the right end of the last row.
  const float x = dialog->Pos.x + dialog->Size.x - 30, y = dialog->Pos.y + dialog->Size.y - 18;
  // The pointer gets a frame of its own, so the button is already hovered when the press arrives.
  context.input().push(gui_input::PointerMove{x, y});
  frame();
  context.input().push(gui_input::Button{0, true});
  context.input().push(gui_input::Button{0, false});
  // Press and release were queued together; several frames leave room for both to be handled.
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_EQ(actions.size(), 1u);
  const auto* r = actions[0].get<RecordPayload>()->get<CreateDocumentRequest>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 640u);
  EXPECT_EQ(r->height, 480u);
  // Create also clears the state, which closes the dialog.
  EXPECT_FALSE(s.new_document);
}

}  // namespace
}  // namespace quoril
