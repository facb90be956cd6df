#include "platform/file_dialog.h"

#include <gtk/gtk.h>

#include "platform/gtk_start.h"

namespace quoril {

namespace {

class GtkFileDialog final : public FileDialog {
 public:
  explicit GtkFileDialog(GtkFileChooserNative* chooser) : chooser_(chooser) {
    g_signal_connect(chooser_, "response", G_CALLBACK(&GtkFileDialog::on_response), this);
  }

  ~GtkFileDialog() override {
    if (!answer_taken_ && !answer_) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser_));
    g_signal_handlers_disconnect_by_data(chooser_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_));
    g_object_unref(chooser_);
    pump();
  }

  std::optional<FileDialogAnswer> poll() override {
    pump();
    if (!answer_ || answer_taken_) return std::nullopt;
    answer_taken_ = true;
    return answer_;
  }

 private:
  static void pump() {
    // Only what is ready: the program's own loop does the waiting. One event at a time, each
    // after the keyboard's field is made ready to take it.
    for (int i = 0; i < 256; ++i) {
      realize_focused_fields();
      if (!g_main_context_iteration(nullptr, FALSE)) break;
    }
  }

  // A field given the keyboard as it is shown (the location field Ctrl+L opens, the panel's
  // header remade as it changes folder) gets its window at GTK's next layout, and that runs
  // only once every event already read has been handled. Keys that reach the field before
  // then are dropped, so a path typed while the program was busy lost its first letters or
  // its Return. Each field with the keyboard is given its window before the next event.
  static void realize_focused_fields() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* window = GTK_WIDGET(w->data);
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      if (focus != nullptr && gtk_widget_get_realized(window) && !gtk_widget_get_realized(focus) &&
          gtk_widget_get_toplevel(focus) == window)
        gtk_widget_realize(focus);
    }
    g_list_free(windows);
  }

  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<GtkFileDialog*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
      FileDialogChosen chosen;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* n = names; n != nullptr; n = n->next) {
        chosen.paths.emplace_back(static_cast<const char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      if (!chosen.paths.empty()) {
        chosen.path = chosen.paths.front();
        self->answer_ = std::move(chosen);
        return;
      }
    }
    self->answer_ = FileDialogCancelled{};
  }

  GtkFileChooserNative* chooser_;
  std::optional<FileDialogAnswer> answer_;
  bool answer_taken_ = false;
};


}  // namespace

std::expected<std::unique_ptr<FileDialog>, std::string> show_native_file_dialog(
    const FileDialogRequest& request) {
  if (const auto& failure = gtk_start_failure()) return std::unexpected(*failure);
  const bool save = request.mode == FileDialogRequest::Mode::Save;
  const bool folder = request.mode == FileDialogRequest::Mode::ChooseFolder;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(), nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // Case-insensitive: "*.[qQ][uU]..." as GTK's patterns are case-sensitive.
      std::string pattern = "*.";
      for (char c : ext) {
        if (c >= 'a' && c <= 'z') {
          pattern += '[';
          pattern += c;
          pattern += static_cast<char>(c - 'a' + 'A');
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
  }
  if (request.folder) gtk_file_chooser_set_current_folder(files, request.folder->c_str());
  if (request.multiple && request.mode == FileDialogRequest::Mode::Open) gtk_file_chooser_set_select_multiple(files, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_name(files, request.file_name.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto dialog = std::make_unique<GtkFileDialog>(chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return dialog;
}

}  // namespace quoril
