// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <gtk/gtk.h>

extern "C" {

void gtk_clipboard_clear(GtkClipboard * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_clipboard_clear)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_clipboard_clear"));
  return real(a0);
}

GtkClipboard * gtk_clipboard_get(GdkAtom a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_clipboard_get)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_clipboard_get"));
  return real(a0);
}

void gtk_clipboard_request_contents(GtkClipboard * a0, GdkAtom a1, GtkClipboardReceivedFunc a2, gpointer a3) {
  static const auto real = reinterpret_cast<decltype(&gtk_clipboard_request_contents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_clipboard_request_contents"));
  return real(a0, a1, a2, a3);
}

void gtk_clipboard_request_targets(GtkClipboard * a0, GtkClipboardTargetsReceivedFunc a1, gpointer a2) {
  static const auto real = reinterpret_cast<decltype(&gtk_clipboard_request_targets)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_clipboard_request_targets"));
  return real(a0, a1, a2);
}

gboolean gtk_clipboard_set_with_data(GtkClipboard * a0, const GtkTargetEntry * a1, guint a2, GtkClipboardGetFunc a3, GtkClipboardClearFunc a4, gpointer a5) {
  static const auto real = reinterpret_cast<decltype(&gtk_clipboard_set_with_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_clipboard_set_with_data"));
  return real(a0, a1, a2, a3, a4, a5);
}

void gtk_disable_setlocale() {
  static const auto real = reinterpret_cast<decltype(&gtk_disable_setlocale)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_disable_setlocale"));
  return real();
}

void gtk_file_chooser_add_filter(GtkFileChooser * a0, GtkFileFilter * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_add_filter)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_add_filter"));
  return real(a0, a1);
}

GSList * gtk_file_chooser_get_filenames(GtkFileChooser * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_get_filenames)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_get_filenames"));
  return real(a0);
}

GType gtk_file_chooser_get_type() {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_get_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_get_type"));
  return real();
}

GtkFileChooserNative * gtk_file_chooser_native_new(const gchar * a0, GtkWindow * a1, GtkFileChooserAction a2, const gchar * a3, const gchar * a4) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_native_new)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_native_new"));
  return real(a0, a1, a2, a3, a4);
}

gboolean gtk_file_chooser_set_current_folder(GtkFileChooser * a0, const gchar * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_set_current_folder)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_set_current_folder"));
  return real(a0, a1);
}

void gtk_file_chooser_set_current_name(GtkFileChooser * a0, const gchar * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_set_current_name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_set_current_name"));
  return real(a0, a1);
}

void gtk_file_chooser_set_do_overwrite_confirmation(GtkFileChooser * a0, gboolean a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_set_do_overwrite_confirmation)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_set_do_overwrite_confirmation"));
  return real(a0, a1);
}

void gtk_file_chooser_set_select_multiple(GtkFileChooser * a0, gboolean a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_chooser_set_select_multiple)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_chooser_set_select_multiple"));
  return real(a0, a1);
}

void gtk_file_filter_add_pattern(GtkFileFilter * a0, const gchar * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_filter_add_pattern)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_filter_add_pattern"));
  return real(a0, a1);
}

GtkFileFilter * gtk_file_filter_new() {
  static const auto real = reinterpret_cast<decltype(&gtk_file_filter_new)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_filter_new"));
  return real();
}

void gtk_file_filter_set_name(GtkFileFilter * a0, const gchar * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_file_filter_set_name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_file_filter_set_name"));
  return real(a0, a1);
}

gboolean gtk_init_check(int * a0, char *** a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_init_check)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_init_check"));
  return real(a0, a1);
}

void gtk_native_dialog_destroy(GtkNativeDialog * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_native_dialog_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_native_dialog_destroy"));
  return real(a0);
}

GType gtk_native_dialog_get_type() {
  static const auto real = reinterpret_cast<decltype(&gtk_native_dialog_get_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_native_dialog_get_type"));
  return real();
}

void gtk_native_dialog_hide(GtkNativeDialog * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_native_dialog_hide)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_native_dialog_hide"));
  return real(a0);
}

void gtk_native_dialog_set_modal(GtkNativeDialog * a0, gboolean a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_native_dialog_set_modal)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_native_dialog_set_modal"));
  return real(a0, a1);
}

void gtk_native_dialog_show(GtkNativeDialog * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_native_dialog_show)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_native_dialog_show"));
  return real(a0);
}

const guchar * gtk_selection_data_get_data(const GtkSelectionData * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_get_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_get_data"));
  return real(a0);
}

gint gtk_selection_data_get_length(const GtkSelectionData * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_get_length)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_get_length"));
  return real(a0);
}

GdkAtom gtk_selection_data_get_target(const GtkSelectionData * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_get_target)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_get_target"));
  return real(a0);
}

void gtk_selection_data_set(GtkSelectionData * a0, GdkAtom a1, gint a2, const guchar * a3, gint a4) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_set)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_set"));
  return real(a0, a1, a2, a3, a4);
}

gboolean gtk_selection_data_set_pixbuf(GtkSelectionData * a0, GdkPixbuf * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_set_pixbuf)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_set_pixbuf"));
  return real(a0, a1);
}

gboolean gtk_selection_data_set_text(GtkSelectionData * a0, const gchar * a1, gint a2) {
  static const auto real = reinterpret_cast<decltype(&gtk_selection_data_set_text)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_selection_data_set_text"));
  return real(a0, a1, a2);
}

void gtk_target_list_add(GtkTargetList * a0, GdkAtom a1, guint a2, guint a3) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_list_add)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_list_add"));
  return real(a0, a1, a2, a3);
}

void gtk_target_list_add_image_targets(GtkTargetList * a0, guint a1, gboolean a2) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_list_add_image_targets)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_list_add_image_targets"));
  return real(a0, a1, a2);
}

void gtk_target_list_add_text_targets(GtkTargetList * a0, guint a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_list_add_text_targets)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_list_add_text_targets"));
  return real(a0, a1);
}

GtkTargetList * gtk_target_list_new(const GtkTargetEntry * a0, guint a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_list_new)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_list_new"));
  return real(a0, a1);
}

void gtk_target_list_unref(GtkTargetList * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_list_unref)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_list_unref"));
  return real(a0);
}

void gtk_target_table_free(GtkTargetEntry * a0, gint a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_table_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_table_free"));
  return real(a0, a1);
}

GtkTargetEntry * gtk_target_table_new_from_list(GtkTargetList * a0, gint * a1) {
  static const auto real = reinterpret_cast<decltype(&gtk_target_table_new_from_list)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_target_table_new_from_list"));
  return real(a0, a1);
}

gboolean gtk_targets_include_image(GdkAtom * a0, gint a1, gboolean a2) {
  static const auto real = reinterpret_cast<decltype(&gtk_targets_include_image)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_targets_include_image"));
  return real(a0, a1, a2);
}

gboolean gtk_widget_get_realized(GtkWidget * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_widget_get_realized)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_widget_get_realized"));
  return real(a0);
}

GtkWidget * gtk_widget_get_toplevel(GtkWidget * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_widget_get_toplevel)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_widget_get_toplevel"));
  return real(a0);
}

GType gtk_widget_get_type() {
  static const auto real = reinterpret_cast<decltype(&gtk_widget_get_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_widget_get_type"));
  return real();
}

void gtk_widget_realize(GtkWidget * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_widget_realize)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_widget_realize"));
  return real(a0);
}

GtkWidget * gtk_window_get_focus(GtkWindow * a0) {
  static const auto real = reinterpret_cast<decltype(&gtk_window_get_focus)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_window_get_focus"));
  return real(a0);
}

GType gtk_window_get_type() {
  static const auto real = reinterpret_cast<decltype(&gtk_window_get_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_window_get_type"));
  return real();
}

GList * gtk_window_list_toplevels() {
  static const auto real = reinterpret_cast<decltype(&gtk_window_list_toplevels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gtk_window_list_toplevels"));
  return real();
}

GdkAtom gdk_atom_intern_static_string(const gchar * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_atom_intern_static_string)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_atom_intern_static_string"));
  return real(a0);
}

gchar * gdk_atom_name(GdkAtom a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_atom_name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_atom_name"));
  return real(a0);
}

int gdk_pixbuf_get_bits_per_sample(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_bits_per_sample)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_bits_per_sample"));
  return real(a0);
}

int gdk_pixbuf_get_height(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_height)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_height"));
  return real(a0);
}

int gdk_pixbuf_get_n_channels(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_n_channels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_n_channels"));
  return real(a0);
}

guchar * gdk_pixbuf_get_pixels(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_pixels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_pixels"));
  return real(a0);
}

int gdk_pixbuf_get_rowstride(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_rowstride)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_rowstride"));
  return real(a0);
}

int gdk_pixbuf_get_width(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_get_width)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_get_width"));
  return real(a0);
}

gboolean gdk_pixbuf_loader_close(GdkPixbufLoader * a0, GError ** a1) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_loader_close)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_loader_close"));
  return real(a0, a1);
}

GdkPixbuf * gdk_pixbuf_loader_get_pixbuf(GdkPixbufLoader * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_loader_get_pixbuf)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_loader_get_pixbuf"));
  return real(a0);
}

GdkPixbufLoader * gdk_pixbuf_loader_new_with_mime_type(const char * a0, GError ** a1) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_loader_new_with_mime_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_loader_new_with_mime_type"));
  return real(a0, a1);
}

void gdk_pixbuf_loader_set_size(GdkPixbufLoader * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_loader_set_size)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_loader_set_size"));
  return real(a0, a1, a2);
}

gboolean gdk_pixbuf_loader_write(GdkPixbufLoader * a0, const guchar * a1, gsize a2, GError ** a3) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_loader_write)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_loader_write"));
  return real(a0, a1, a2, a3);
}

GdkPixbuf * gdk_pixbuf_new(GdkColorspace a0, gboolean a1, int a2, int a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_new)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_new"));
  return real(a0, a1, a2, a3, a4);
}

const guint8 * gdk_pixbuf_read_pixels(const GdkPixbuf * a0) {
  static const auto real = reinterpret_cast<decltype(&gdk_pixbuf_read_pixels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "gdk_pixbuf_read_pixels"));
  return real(a0);
}

void g_object_unref(gpointer a0) {
  static const auto real = reinterpret_cast<decltype(&g_object_unref)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_object_unref"));
  return real(a0);
}

gulong g_signal_connect_data(gpointer a0, const gchar * a1, GCallback a2, gpointer a3, GClosureNotify a4, GConnectFlags a5) {
  static const auto real = reinterpret_cast<decltype(&g_signal_connect_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_signal_connect_data"));
  return real(a0, a1, a2, a3, a4, a5);
}

void g_signal_handler_disconnect(gpointer a0, gulong a1) {
  static const auto real = reinterpret_cast<decltype(&g_signal_handler_disconnect)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_signal_handler_disconnect"));
  return real(a0, a1);
}

guint g_signal_handlers_disconnect_matched(gpointer a0, GSignalMatchType a1, guint a2, GQuark a3, GClosure * a4, gpointer a5, gpointer a6) {
  static const auto real = reinterpret_cast<decltype(&g_signal_handlers_disconnect_matched)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_signal_handlers_disconnect_matched"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

GTypeInstance * g_type_check_instance_cast(GTypeInstance * a0, GType a1) {
  static const auto real = reinterpret_cast<decltype(&g_type_check_instance_cast)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_type_check_instance_cast"));
  return real(a0, a1);
}

void g_free(gpointer a0) {
  static const auto real = reinterpret_cast<decltype(&g_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_free"));
  return real(a0);
}

void g_list_free(GList * a0) {
  static const auto real = reinterpret_cast<decltype(&g_list_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_list_free"));
  return real(a0);
}

gboolean g_main_context_iteration(GMainContext * a0, gboolean a1) {
  static const auto real = reinterpret_cast<decltype(&g_main_context_iteration)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_main_context_iteration"));
  return real(a0, a1);
}

void g_slist_free(GSList * a0) {
  static const auto real = reinterpret_cast<decltype(&g_slist_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Gtk, "g_slist_free"));
  return real(a0);
}

}  // extern "C"
