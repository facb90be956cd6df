#include "ui/commands/command_runner.h"

#include <algorithm>
#include <cmath>

#include "ui/commands/vector_commands.h"

namespace quoril {

namespace {

using Cmd = CommandTag;

bool commits_pending_edits(Cmd tag) {
  return tag == Cmd::select_all || tag == Cmd::deselect || tag == Cmd::reselect ||
         tag == Cmd::select_layer_alpha || tag == Cmd::fill_selection_foreground ||
         tag == Cmd::invert_selection || tag == Cmd::export_png;
}

// Commands that run one view-only action: the dispatcher settles the paint input for them
// unless a fill is running, so settling here first would wait the fill out after all.
bool leaves_settling_to_dispatcher(Cmd tag) {
  return tag == Cmd::fit_view || tag == Cmd::actual_pixels || tag == Cmd::toggle_fullscreen ||
         tag == Cmd::toggle_canvas_focus || tag == Cmd::open_command_palette;
}

bool is_paste(const CommandId& id) {
  return id.tag == Cmd::paste || id.tag == Cmd::paste_new_layer ||
         (id.is_vector() && id.vector_id.starts_with("vector.paste"));
}

AppAction plain(ActionTag tag) { return AppAction{tag, std::monostate{}}; }

}  // namespace

ModalInputState modal_input_state(const KeyboardModalState& s) {
  ModalInputState out;
  out.modal_window = s.modal_window;
  out.keyboard_taken = s.modal_window || s.filter_dialog || s.command_palette ||
                       s.file_panel_or_export_confirmation || s.book_page_export ||
                       s.text_field_focused;
  return out;
}

std::optional<std::string_view> vector_row_for_command(const CommandId& id) {
  for (const VectorCommandRow& row : vector_command_rows()) {
    switch (id.tag) {
      case Cmd::Tool:
        if (row.tag == ActionTag::SelectTool && row.payload == VectorCommandRow::RowPayload::U8 &&
            row.bytes[0] == id.tool) {
          return row.id;
        }
        break;
      case Cmd::Vector:
        if (row.id == id.vector_id) return row.id;
        break;
      default:
        if (command_for_vector_id(row.id) == id) return row.id;
        break;
    }
  }
  return std::nullopt;
}

DocumentMode next_working_mode(DocumentMode mode, bool book_open) {
  switch (mode) {
    case DocumentMode::Illustration: return DocumentMode::Vector;
    case DocumentMode::Vector: return book_open ? DocumentMode::Illustration : DocumentMode::Animation;
    case DocumentMode::Animation: return DocumentMode::Illustration;
  }
  return DocumentMode::Illustration;
}

void run_command(CommandHost& host, const CommandId& id) {
  const KeyboardModalState& modal = host.keyboard_modal_state();
  if (modal.filter_dialog || modal.layer_effects_editor || modal.pressure_calibration) return;
  const CommandContext& ctx = host.command_context();
  if (screen_refusal(id, ctx)) return;
  const bool vector = ctx.mode == DocumentMode::Vector;
  const bool board_paste = host.reference_board_has_keyboard() && is_paste(id);
  if (vector && !board_paste) {
    if (auto row = vector_row_for_command(id)) {
      host.execute_action(make_action<ActionTag::VectorCommand>(std::string(*row)));
      return;
    }
  }
  if (commits_pending_edits(id.tag)) host.commit_pending_edits();
  // Undo and Redo cancel an open tool session instead: their route settles the rest.
  if (id.tag != CommandTag::undo && id.tag != CommandTag::redo && !leaves_settling_to_dispatcher(id.tag))
    host.process_paint_input();

  auto run = [&](AppAction a) { host.execute_action(std::move(a)); };
  switch (id.tag) {
    case Cmd::undo: return run(plain(ActionTag::Undo));
    case Cmd::redo: return run(plain(ActionTag::Redo));
    case Cmd::new_document:
      if (ctx.book_open) return;
      if (vector) return run(make_action<ActionTag::OpenNewDocumentDialog>(payload::U8x2{1, 0}));
      if (host.new_document_dialog_open()) return;
      return run(make_action<ActionTag::OpenNewDocumentDialog>(
          payload::U8x2{static_cast<std::uint8_t>(ctx.mode), 0}));
    case Cmd::new_vector_document: return run(plain(ActionTag::NewVectorDocument));
    case Cmd::save: return run(plain(ActionTag::Save));
    case Cmd::save_as: return run(plain(ActionTag::SaveAs));
    case Cmd::open: return run(plain(ActionTag::Open));
    case Cmd::export_png: return run(plain(ActionTag::ExportPng));
    case Cmd::fit_view: return run(plain(ActionTag::FitView));
    case Cmd::actual_pixels: return run(plain(ActionTag::ActualPixels));
    case Cmd::toggle_fullscreen: return run(plain(ActionTag::ToggleFullscreen));
    case Cmd::copy: return run(plain(ActionTag::Copy));
    case Cmd::cut: return run(plain(ActionTag::Cut));
    case Cmd::new_layer: return run(plain(ActionTag::NewLayer));
    case Cmd::duplicate_layer: return run(plain(ActionTag::DuplicateLayer));
    case Cmd::delete_layer: return run(plain(ActionTag::DeleteLayer));
    case Cmd::group_graphic:
      host.commit_pending_edits();
      return run(plain(vector ? ActionTag::VectorGroup : ActionTag::GroupSelectedLayers));
    case Cmd::ungroup_graphic:
      host.commit_pending_edits();
      return run(plain(vector ? ActionTag::VectorUngroup : ActionTag::UngroupActive));
    case Cmd::clone_graphic:
    case Cmd::unlink_graphic_clone:
      host.commit_pending_edits();
      if (!vector) return;
      return run(plain(id.tag == Cmd::clone_graphic ? ActionTag::VectorClone : ActionTag::VectorUnlinkClone));
    case Cmd::toggle_mode:
      return run(make_action<ActionTag::SwitchMode>(
          static_cast<std::uint8_t>(next_working_mode(ctx.mode, ctx.book_open))));
    case Cmd::toggle_smart_guides: return run(plain(ActionTag::ToggleSmartGuides));
    case Cmd::paste:
    case Cmd::paste_new_layer:
      if (board_paste) return run(plain(ActionTag::PasteReferenceImage));
      return run(plain(id.tag == Cmd::paste ? ActionTag::Paste : ActionTag::PasteNewLayer));
    case Cmd::select_all: return run(plain(ActionTag::SelectAll));
    case Cmd::deselect: return run(plain(ActionTag::Deselect));
    case Cmd::reselect: return run(plain(ActionTag::Reselect));
    case Cmd::select_layer_alpha: return run(plain(ActionTag::SelectLayerAlpha));
    case Cmd::fill_selection_foreground: return run(plain(ActionTag::FillSelectionForeground));
    case Cmd::invert_selection: return run(plain(ActionTag::InvertSelection));
    case Cmd::repeat_last_filter: return run(plain(ActionTag::RepeatLastFilter));
    // The frame commands go through the dispatcher like every other action, so a chord
    // during the quit wait or mid-stroke cannot delete or paste frames.
    case Cmd::anim_new_frame: return run(plain(ActionTag::NewFrame));
    case Cmd::anim_duplicate_frame: return run(make_action<ActionTag::DuplicateFrame>(host.current_frame()));
    case Cmd::anim_clone_frame:
      return run(make_action<ActionTag::CloneFrame>(payload::U64x2{host.current_frame(), host.active_layer_id()}));
    case Cmd::anim_delete_frame: return run(make_action<ActionTag::DeleteFrame>(host.current_frame()));
    case Cmd::anim_copy_frame: return run(make_action<ActionTag::CopyFrame>(host.current_frame()));
    case Cmd::anim_paste_frame: return run(make_action<ActionTag::PasteFrame>(host.current_frame()));
    case Cmd::anim_toggle_onion:
      return run(make_action<ActionTag::ToggleOnionSkin>(static_cast<std::uint8_t>(!host.onion_skin_on())));
    case Cmd::open_command_palette: return run(plain(ActionTag::OpenCommandPalette));
    case Cmd::toggle_canvas_focus: return run(plain(ActionTag::ToggleCanvasFocus));
    case Cmd::swap_colors: return run(plain(ActionTag::SwapColors));
    case Cmd::reset_colors: return run(plain(ActionTag::ResetColors));
    case Cmd::toggle_soft_proof: return run(plain(ActionTag::SoftProof));
    case Cmd::Tool:
      if (vector) return;
      return run(make_action<ActionTag::SelectTool>(id.tool));
    case Cmd::Vector:
      if (board_paste) return run(plain(ActionTag::PasteReferenceImage));
      return run(make_action<ActionTag::VectorCommand>(std::string(id.vector_id)));
    case Cmd::brush_size_up:
    case Cmd::brush_size_down:
    case Cmd::cycle_blend_mode:
    case Cmd::opacity_up:
    case Cmd::opacity_down:
    case Cmd::toggle_layer_visible:
    case Cmd::open_manual:
    case Cmd::memory_readout:
      return host.direct_command(id.tag);
  }
}

bool dispatch_key_chord(CommandHost& host, KeyChord pressed) {
  const KeyboardModalState& m = host.keyboard_modal_state();
  if (m.book_page_export || m.filter_dialog || m.layer_effects_editor || m.pressure_calibration ||
      m.modal_window || m.file_panel_or_export_confirmation || m.command_palette ||
      m.text_field_focused) {
    return false;
  }
  const CommandContext& ctx = host.command_context();
  const std::optional<CommandId> id =
      find_chord_command(host.bindings(), pressed, ctx.mode == DocumentMode::Vector);
  if (!id) return false;
  if (screen_refusal(*id, ctx)) return false;
  host.apply_pending_vector_tool_state();
  run_command(host, *id);
  return true;
}

std::optional<float> step_vector_eraser_size(float size, std::uint8_t key, bool vector_mode,
                                             bool eraser_active, bool any_modifier) {
  constexpr std::uint8_t kIncrease = 3;  // "]"
  constexpr std::uint8_t kDecrease = 2;  // "["
  if (!vector_mode || !eraser_active || any_modifier) return std::nullopt;
  if (key != kIncrease && key != kDecrease) return std::nullopt;
  const float base = std::isfinite(size) ? size : 2.0f;
  return std::clamp(base * (key == kIncrease ? 1.25f : 0.8f), 2.0f, 500.0f);
}

}  // namespace quoril
