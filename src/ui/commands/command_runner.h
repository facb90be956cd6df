// Running a CommandId (from a chord, a palette row or a menu entry) and the keyboard path
// around it: chord dispatch, the working-mode cycle, the vector eraser size keys and the
// question whether a modal UI or a text field has the keyboard.
//
// Every command that has an action runs through the dispatcher, so its guards apply to
// chords exactly as to menus (animation frame commands included); the few commands
// without an action ask the host for their effect.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/commands/app_action.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/key_chord.h"

namespace quoril {

// The modal states the keyboard path reads.
struct KeyboardModalState {
  bool modal_window = false;  // a modal dialog or the modal notice
  bool filter_dialog = false;  // a filter dialog or a filter preview
  bool layer_effects_editor = false;
  bool pressure_calibration = false;
  bool command_palette = false;
  bool file_panel_or_export_confirmation = false;
  bool book_page_export = false;
  bool text_field_focused = false;  // a GUI text field holds the keyboard
};

struct ModalInputState {
  bool keyboard_taken = false;
  bool modal_window = false;
};
ModalInputState modal_input_state(const KeyboardModalState& s);

// What the runner needs of the App.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual const CommandContext& command_context() const = 0;
  virtual const KeyboardModalState& keyboard_modal_state() const = 0;
  virtual const BindingList& bindings() const = 0;
  virtual bool reference_board_has_keyboard() const = 0;
  virtual bool new_document_dialog_open() const = 0;
  // The animation state the frame commands carry.
  virtual std::uint64_t current_frame() const = 0;
  virtual std::uint64_t active_layer_id() const = 0;
  virtual bool onion_skin_on() const = 0;

  virtual void commit_pending_edits() = 0;
  virtual void process_paint_input() = 0;
  virtual void apply_pending_vector_tool_state() = 0;
  virtual void execute_action(AppAction action) = 0;
  // Commands without an action of their own: brush_size_up/down, cycle_blend_mode,
  // opacity_up/down, toggle_layer_visible, open_manual, memory_readout.
  virtual void direct_command(CommandTag tag) = 0;
};

// The vector row a command stands for in Vector mode, if any (first in table order).
std::optional<std::string_view> vector_row_for_command(const CommandId& id);

void run_command(CommandHost& host, const CommandId& id);
// True when a bound command was found and run.
bool dispatch_key_chord(CommandHost& host, KeyChord pressed);

// Illustration -> Vector -> Animation -> Illustration; from Vector to Illustration while a
// Book is open.
DocumentMode next_working_mode(DocumentMode mode, bool book_open);

// The vector eraser size after an increase ("]") or decrease ("[") key, or none when the key
// is not used (not Vector mode, another tool, a modifier held, another key).
std::optional<float> step_vector_eraser_size(float size, std::uint8_t key, bool vector_mode,
                                             bool eraser_active, bool any_modifier);

}  // namespace quoril
