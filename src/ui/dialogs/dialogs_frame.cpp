#include "ui/dialogs/dialogs_frame.h"

#include "ui/gui/ui_context.h"

namespace quoril {

DialogsFrameOutput run_dialog_hosts(ModalPresenter& presenter, UiContext& ui, bool windows, DialogsState& s,
                                    const DialogsFrameInput& in, std::vector<AppAction>& actions) {
  DialogsFrameOutput out;
  const StatusFrame status = status_frame(s.notices, in.now);
  out.status = status.view;
  if (status.repaint_after) ui.repaint().request_after(*status.repaint_after);
  const BindingList no_bindings;

  host_new_document_dialog(presenter, ui, s.new_document, actions);
  NoticeModalBodies bodies = in.notice_bodies;
  if (!bodies.about) bodies.about = [&] { return about_window(ui, in.about, actions, in.launch); };
  out.notice_events = host_notice_modals(presenter, s.notice_modals, bodies);
  host_rasterize_text_prompt(presenter, ui, s.rasterize_text_prompt_open, actions);
  out.save_as = host_save_as_dialog(presenter, ui, s.save_as);
  host_vector_layer_prompt(presenter, ui, s.vector_layer_message, actions);
  host_shape_size_dialog(presenter, ui, s.shape_size, actions);
  host_notice_window(presenter, &ui, s.notices);
  if (windows) host_export_toast(ui, s.export_toast, in.now, in.launch);
  host_close_prompt(presenter, ui, s.close_prompt, actions);
  out.changed_file = host_changed_file_prompt(presenter, ui, s.changed_file);
  host_recovery_prompt(presenter, ui, s.recovery, actions);
  host_book_prompt(presenter, ui, s.book_prompt, actions);
  host_discard_timelapse_prompt(presenter, ui, s.discard_timelapse, actions);
  host_delete_page_prompt(presenter, ui, s.delete_page, in.bindings ? *in.bindings : no_bindings, actions);
  out.store_dont_ask_mode_switch = host_mode_switch_prompt(presenter, ui, s.mode_switch, actions);
  host_welcome_back_prompt(presenter, ui, s.welcome_back, actions);
  host_timelapse_start_prompt(presenter, ui, s.timelapse_start, actions);
  host_pen_hint_prompt(presenter, ui, s.pen_hint_open, actions);
  host_finishing_work_prompt(presenter, ui, s.quit_waiting_for, actions);
  if (windows && s.overwrite) out.overwrite = draw_overwrite_prompt(ui, *s.overwrite);
  if (windows && s.export_loss) draw_export_loss_prompt(ui, *s.export_loss, actions);
  return out;
}

DialogsFrameOutput run_dialogs_frame(UiContext& context, DialogsState& state, const DialogsFrameInput& in,
                                     std::vector<AppAction>& actions) {
  ImGuiModalPresenter presenter(context);
  return run_dialog_hosts(presenter, context, true, state, in, actions);
}

}  // namespace quoril
