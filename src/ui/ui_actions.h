// The actions the frame's interface appends for the window, dock and workspace handlers.
// They are carried out after the frame, never while it is drawn.
//
// FIXME: these become variants of the program's AppAction list (with the same names and
// payloads) once the action dispatcher exists; until then the frame applies them itself.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ui/dock/panel_tab.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace ui_action {
struct SetPanelOpen {  // tag 599
  PanelTab tab;
  bool open = true;
};
struct MovePanel {  // tag 606
  PanelTab tab;
  std::uint8_t direction = 0;  // 0 left, 1 right, 2 above, 3 below
  std::uint8_t dock = 0;       // 1 left dock, 0 right dock
};
struct ResetWorkspaceLayout {};  // tag 505
struct SetLeftDockVisible {
  std::uint8_t value = 1;  // 0 hidden, 1 shown, 2 automatic
};
struct PopOutReferenceBoard {
  UiPoint at;
};
struct ShowSaveWorkspaceDialog {};  // tag 649
struct ShowRenameWorkspaceDialog {  // tag 650
  std::string name;
};
struct SaveWorkspace {  // tag 653
  std::string name;
};
struct ApplyWorkspace {  // tag 654
  std::string name;
};
struct RenameWorkspace {  // tag 655
  std::string old_name, new_name;
};
struct DeleteWorkspace {  // tag 656
  std::string name;
};
struct ToggleTheme {};
struct ResetToolStripLayout {};  // tag 379
struct CentreViewOn {
  UiPoint document_point;
};
}  // namespace ui_action

using UiAction = std::variant<ui_action::SetPanelOpen, ui_action::MovePanel, ui_action::ResetWorkspaceLayout,
                              ui_action::SetLeftDockVisible, ui_action::PopOutReferenceBoard,
                              ui_action::ShowSaveWorkspaceDialog, ui_action::ShowRenameWorkspaceDialog,
                              ui_action::SaveWorkspace, ui_action::ApplyWorkspace, ui_action::RenameWorkspace,
                              ui_action::DeleteWorkspace, ui_action::ToggleTheme, ui_action::ResetToolStripLayout,
                              ui_action::CentreViewOn>;

using UiActions = std::vector<UiAction>;

}  // namespace quoril
