// The Proof Setup window's rules without a window: the combo's closed text, the restore it
// sends, and what closing, OK and Escape do.
#include <gtest/gtest.h>

#include "ui/dialogs/proof_setup_window.h"

namespace quoril {
namespace {

TEST(ProofSetupWindow, ComboShowsTheChosenEntryElseThePathInForceElseAPrompt) {
  ProofSetupDialogState state;
  state.profiles = {{"Coated Press", "/usr/share/color/icc/coated.icc", false}};
  EXPECT_EQ(proof_setup_combo_text(state), "Choose a profile");
  state.current_path = "/home/a/printer.icc";  // loaded from a file outside the list
  EXPECT_EQ(proof_setup_combo_text(state), "/home/a/printer.icc");
  state.chosen = 0;
  EXPECT_EQ(proof_setup_combo_text(state), "Coated Press");
  state.chosen = 3;  // stale index
  EXPECT_EQ(proof_setup_combo_text(state), "/home/a/printer.icc");
}

TEST(ProofSetupWindow, CloseAndEscapeRestoreTheOpeningStateOkKeeps) {
  struct Case {
    bool open, body_closed, interaction, escape;
    ProofSetupVerdict verdict;
  };
  for (const Case& c : {Case{false, false, false, false, ProofSetupVerdict::Restore},
                        Case{false, true, false, false, ProofSetupVerdict::Restore},
                        Case{true, true, false, true, ProofSetupVerdict::Keep},
                        Case{true, false, false, true, ProofSetupVerdict::Restore},
                        Case{true, false, true, true, ProofSetupVerdict::Open},
                        Case{true, false, false, false, ProofSetupVerdict::Open}})
    EXPECT_EQ(proof_setup_verdict(c.open, c.body_closed, c.interaction, c.escape), c.verdict)
        << c.open << c.body_closed << c.interaction << c.escape;

  ProofSetupDialogState state;
  state.path_on_entry = "/p/a.icc";
  state.soft_proof_on_entry = true;
  state.current_path = "/p/b.icc";
  state.soft_proof = false;
  const AppAction action = proof_setup_restore_action(state);
  ASSERT_EQ(action.tag, ActionTag::ApplyProofSetup);
  const auto* restore = action.get<RecordPayload>()->get<ProofSetupRestore>();
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->path, std::filesystem::path("/p/a.icc"));
  EXPECT_TRUE(restore->soft_proof);
}

}  // namespace
}  // namespace quoril
