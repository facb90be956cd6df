// The Modify Selection dialog: one amount in pixels for Expand, Contract, Border or Feather.
// Apply pushes ApplyModifySelection with the kind and the amount; Cancel, Escape or a click
// outside close it without an action. The amount the action carries is always 1..250.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quoril {

class UiContext;
struct AppAction;

struct ModifySelectionDialog {
  std::uint8_t kind = 0;  // 0 expand, 1 contract, 2 border, 3 feather
  float amount = 4.0f;    // pixels
};

inline constexpr float kModifySelectionMinAmount = 1.0f;
inline constexpr float kModifySelectionMaxAmount = 250.0f;
inline constexpr std::uint64_t kModifySelectionModalId = 0x51'6d'6f'64'00'00'02'01ull;

struct ModifySelectionTexts {
  std::string_view heading, label;
};
// The heading and row label of a kind; a kind past 3 reads as Expand.
ModifySelectionTexts modify_selection_texts(std::uint8_t kind);

// The amount a typed or dragged value stands for: 1..250 (not a number: 1).
float clamp_modify_selection_amount(float amount);
// The action Apply pushes.
AppAction modify_selection_apply_action(const ModifySelectionDialog& dialog);

// The dialog's body for one frame; true when it finished (applied or cancelled).
bool modify_selection_dialog(const UiContext& ui, ModifySelectionDialog& dialog, std::vector<AppAction>& actions);

}  // namespace quoril
