/*
 * Opens a file panel and parks it with its purpose and tab in the app's one pending slot, whose
 * being filled blocks a second panel.
 */
#include "app/documents/file_panels.h"
#include "app/app.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

bool show_file_panel(DocumentsPart& app, PendingFileDialog::Purpose purpose, std::uint64_t tab_id,
                     const FileDialogRequest& request) {
  if (app.file_dialog) return false;  // one panel at a time; it is already in front
  // With no panel function set, this fails without a notice.
  if (!app.show_file_dialog) return false;
  auto dialog = app.show_file_dialog(request);
  if (!dialog) {
    show_notice(app, std::string(tr("file_panel.unavailable.title")),
                tr_args("file_panel.unavailable.text", {{"reason", tr_error_text(dialog.error())}}));
    return false;
  }
  // Filled only once the panel has opened, so a failure leaves the slot free; layer_id,
  // export_format and payload keep their defaults here.
  app.file_dialog = std::make_unique<PendingFileDialog>();
  app.file_dialog->purpose = purpose;
  app.file_dialog->tab_id = tab_id;
  app.file_dialog->dialog = std::move(*dialog);
  request_app_redraw(app);
  return true;
}


}  // namespace quoril
