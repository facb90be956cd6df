/*
 * Drives key chords and command ids through a fake host and compares the lines it records with the
 * expected ones. A chord goes through dispatch_key_chord and a command id through run_command;
 * either ends in a host callback that appends to the log, or leaves the log empty when refused.
 * The tests set the context and modal state between calls, so later expectations build on earlier
 * settings. The remaining tests check pure helpers and the native menu's item states and tag
 * mapping, which need no host.
 */
#include "ui/commands/command_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quoril {
namespace {

struct FakeHost : CommandHost {
  CommandContext ctx;
  KeyboardModalState modal;
  // The chord tests rely on these default bindings, so rebinding Ctrl+C, V, Z or K there changes
  // their results.
  BindingList list = default_shortcuts();
  bool board = false;
  std::vector<std::string> log;

  const CommandContext& command_context() const override { return ctx; }
  const KeyboardModalState& keyboard_modal_state() const override { return modal; }
  const BindingList& bindings() const override { return list; }
  bool reference_board_has_keyboard() const override { return board; }
  bool new_document_dialog_open() const override { return false; }
  // The fixed values here reappear as payloads in the log: deleting a frame logs "DeleteFrame:4".
  std::uint64_t current_frame() const override { return 4; }
  std::uint64_t active_layer_id() const override { return 77; }
  bool onion_skin_on() const override { return true; }
  void commit_pending_edits() override { log.push_back("commit"); }
  void process_paint_input() override {
    // Recorded only on request, so tests that don't care about settling paint input can compare
    // the whole log without a "paint" line.
    if (log_paint) log.push_back("paint");
  }
  bool log_paint = false;
  void apply_pending_vector_tool_state() override {}
  void execute_action(AppAction a) override {
    std::string line(action_name(a.tag));
    // get returns null unless the payload has that type, so an action with none of these three
    // types logs its bare name.
    if (const auto* t = a.get<std::string>()) line += ":" + *t;
    if (const auto* b = a.get<std::uint8_t>()) line += ":" + std::to_string(*b);
    if (const auto* f = a.get<std::uint64_t>()) line += ":" + std::to_string(*f);
    log.push_back(line);
  }
  void direct_command(CommandTag tag) override {
    log.push_back("direct:" + std::string(command_id_str(CommandId::named(tag))));
  }
  // Drops the dispatch result; a refused chord shows up as an empty vector.
  std::vector<std::string> press(KeyChord c) {
    log.clear();
    dispatch_key_chord(*this, c);
    return log;
  }
};

using V = std::vector<std::string>;
KeyChord ctrl(char c) { return KeyChord::of(key_code::letter(c), true); }

TEST(ChordDispatch, VectorModeRedirectsAndBoardTakesPaste) {
  FakeHost h;
  h.ctx.has_document = true;
  EXPECT_EQ(h.press(ctrl('C')), V{"Copy"});
  h.ctx.mode = DocumentMode::Vector;
  EXPECT_EQ(h.press(ctrl('C')), V{"VectorCommand:vector.copy"});
  EXPECT_EQ(h.press(ctrl('V')), V{"VectorCommand:vector.paste"});
  // The reference board wins over the document mode: the same chord gives PasteReferenceImage in
  // Vector and in Illustration.
  h.board = true;
  EXPECT_EQ(h.press(ctrl('V')), V{"PasteReferenceImage"});
  h.ctx.mode = DocumentMode::Illustration;
  EXPECT_EQ(h.press(ctrl('V')), V{"PasteReferenceImage"});
}

TEST(ChordDispatch, TextFieldsAndModalStatesKeepTheKeyboard) {
  FakeHost h;
  h.ctx.has_document = true;
  h.modal.text_field_focused = true;
  EXPECT_FALSE(dispatch_key_chord(h, ctrl('Z')));
  EXPECT_TRUE(modal_input_state(h.modal).keyboard_taken);
  // Resetting the modal state makes each refusal depend on a single flag.
  h.modal = {};
  h.modal.command_palette = true;
  EXPECT_FALSE(dispatch_key_chord(h, ctrl('Z')));
  h.modal = {};
  EXPECT_TRUE(dispatch_key_chord(h, ctrl('Z')));
  EXPECT_FALSE(dispatch_key_chord(h, KeyChord::of(key_code::letter('Q'), true, true, true)));
  h.ctx.home_shown = true;  // undo is refused on the Home screen
  EXPECT_FALSE(dispatch_key_chord(h, ctrl('Z')));
  EXPECT_TRUE(dispatch_key_chord(h, ctrl('K')));
  // Direct dispatch calls don't clear the log, so only its last line is compared.
  EXPECT_EQ(h.log.back(), "OpenCommandPalette");
}

TEST(RunCommand, Effects) {
  FakeHost h;
  h.ctx.has_document = true;
  auto run = [&](CommandId id) {
    h.log.clear();
    run_command(h, id);
    return h.log;
  };
  EXPECT_EQ(run(CommandId::named(CommandTag::anim_delete_frame)), V{"DeleteFrame:4"});
  // The payload is the new state: the host reports onion skin on, so the toggle sends 0.
  EXPECT_EQ(run(CommandId::named(CommandTag::anim_toggle_onion)), V{"ToggleOnionSkin:0"});
  // Pending edits must be committed before the selection changes. The extra parentheses keep the
  // comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(run(CommandId::named(CommandTag::select_all)), (V{"commit", "SelectAll"}));
  EXPECT_EQ(run(CommandId::named(CommandTag::opacity_up)), V{"direct:opacity_up"});
  EXPECT_EQ(run(CommandId::for_tool(4)), V{"SelectTool:4"});
  h.ctx.mode = DocumentMode::Vector;
  EXPECT_EQ(run(CommandId::named(CommandTag::toggle_mode)), V{"SwitchMode:2"});
  // An open Book shortens the cycle: from Vector the toggle now gives 0 instead of 2. The Book
  // stays open for the steps below.
  h.ctx.book_open = true;
  EXPECT_EQ(run(CommandId::named(CommandTag::toggle_mode)), V{"SwitchMode:0"});
  h.ctx.mode = DocumentMode::Illustration;
  EXPECT_TRUE(run(CommandId::named(CommandTag::new_document)).empty());
  // Undo and Redo leave an open tool session to their route, which cancels it.
  h.log_paint = true;
  EXPECT_EQ(run(CommandId::named(CommandTag::undo)), V{"Undo"});
  EXPECT_EQ(run(CommandId::named(CommandTag::redo)), V{"Redo"});
  EXPECT_EQ(run(CommandId::named(CommandTag::opacity_up)), (V{"paint", "direct:opacity_up"}));
  // The view commands leave settling to the dispatcher, which skips it while a fill runs.
  EXPECT_EQ(run(CommandId::named(CommandTag::fit_view)), V{"FitView"});
  EXPECT_EQ(run(CommandId::named(CommandTag::toggle_canvas_focus)), V{"ToggleCanvasFocus"});
  EXPECT_EQ(run(CommandId::named(CommandTag::copy)), (V{"paint", "Copy"}));
  h.log_paint = false;
  // run_command checks the modal state itself, so a command that doesn't come from a key is
  // refused too.
  h.modal.filter_dialog = true;
  EXPECT_TRUE(run(CommandId::named(CommandTag::undo)).empty());
}

TEST(KeyboardHelpers, ModeCycleAndEraserSize) {
  EXPECT_EQ(next_working_mode(DocumentMode::Illustration, false), DocumentMode::Vector);
  EXPECT_EQ(next_working_mode(DocumentMode::Animation, false), DocumentMode::Illustration);
  EXPECT_EQ(step_vector_eraser_size(450, 3, true, true, false), 500.0f);
  EXPECT_EQ(step_vector_eraser_size(2.2f, 2, true, true, false), 2.0f);
  // A refused step returns nullopt, not the unchanged size, so the caller can tell it from a real
  // change.
  EXPECT_EQ(step_vector_eraser_size(10, 3, false, true, false), std::nullopt);
  EXPECT_EQ(step_vector_eraser_size(10, 3, true, true, true), std::nullopt);
  EXPECT_EQ(step_vector_eraser_size(10, 19, true, true, false), std::nullopt);
}

}  // namespace
}  // namespace quoril

#include "ui/commands/native_menu_model.h"

namespace quoril {
namespace {

TEST(NativeMenuModel, ValidationAndTags) {
  // Nothing open: 1, 2, 9 on; 3, 4, 5, 7, 8 off.
  for (std::uint64_t t : {1, 2, 9}) EXPECT_TRUE(native_menu_item_enabled(t, 0)) << t;
  for (std::uint64_t t : {3, 4, 5, 7, 8}) EXPECT_FALSE(native_menu_item_enabled(t, 0)) << t;
  // A Book alone: 2 off, 3 and 4 on, 5 off.
  EXPECT_FALSE(native_menu_item_enabled(2, 2));
  EXPECT_TRUE(native_menu_item_enabled(3, 2));
  EXPECT_TRUE(native_menu_item_enabled(4, 2));
  EXPECT_FALSE(native_menu_item_enabled(5, 2));
  EXPECT_TRUE(native_menu_item_enabled(7, 4 | 8));
  EXPECT_TRUE(native_menu_item_enabled(8, 4 | 8));
  // These tags stay off even with all eight low state bits set, and map to no action. The ull
  // suffixes give the list one element type, which the loop needs.
  for (std::uint64_t t : {0ull, 6ull, 1ull << 32}) {
    EXPECT_FALSE(native_menu_item_enabled(t, 0xFF));
    EXPECT_FALSE(native_menu_tag_action(t).has_value());
  }
  // Tag 4 is the item found enabled for a Book alone above, so Save As is offered there.
  EXPECT_EQ(native_menu_tag_action(4)->tag, ActionTag::SaveAs);
  EXPECT_EQ(native_menu_tag_action(9)->tag, ActionTag::CheckForUpdates);
}

}  // namespace
}  // namespace quoril
