// The Proof Setup window: the CMYK press profile simulated on screen and used for CMYK
// export, and the soft-proof switch. Every choice takes effect at once through the App's
// proofing actions; Cancel (or closing the window) puts back the profile and the soft-proof
// state of the moment the window opened. Not modal: the canvas stays usable meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct ProofSetupEntry {
  std::string name;
  std::filesystem::path path;
  bool from_resources = false;  // the first group: profiles shipped with the program
};

// The window's working values; the App rebuilds the list, the chosen entry and the status as
// its proofing state changes.
struct ProofSetupDialogState {
  std::vector<ProofSetupEntry> profiles;
  bool scanning = false;
  std::optional<std::size_t> chosen;
  std::optional<std::filesystem::path> current_path;  // the profile in force
  std::optional<std::string> status;                  // its description, or why a load failed
  bool soft_proof = false;
  std::optional<std::filesystem::path> path_on_entry;
  bool soft_proof_on_entry = false;
};

// The payload of ApplyProofSetup: the profile and soft-proof state to put back.
struct ProofSetupRestore {
  std::optional<std::filesystem::path> path;
  bool soft_proof = false;
};

// The combo's closed text: the chosen entry's name, else "Choose a profile" without a
// profile in force, else that profile's path.
std::string proof_setup_combo_text(const ProofSetupDialogState& state);
AppAction proof_setup_restore_action(const ProofSetupDialogState& state);

// What became of the window this frame.
enum class ProofSetupVerdict : std::uint8_t { Open, Keep, Restore };
// The host's rule: the close button restores; the body's OK keeps; Escape restores unless an
// edit or modal of the application is in progress.
ProofSetupVerdict proof_setup_verdict(bool window_open, bool body_closed, bool interaction_in_progress,
                                      bool escape_pressed);

// One frame of the window. Pushes the proofing actions (and the restore on Cancel, close or
// Escape); true when the window is finished and the caller drops the state.
bool proof_setup_window(UiContext& context, ProofSetupDialogState& state, bool interaction_in_progress,
                        std::vector<AppAction>& actions);

}  // namespace quoril
