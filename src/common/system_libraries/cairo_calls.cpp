// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <cairo.h>
#include <cairo-ft.h>

extern "C" {

void cairo_clip(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_clip)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_clip"));
  return real(a0);
}

void cairo_close_path(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_close_path)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_close_path"));
  return real(a0);
}

cairo_t * cairo_create(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_create"));
  return real(a0);
}

void cairo_curve_to(cairo_t * a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  static const auto real = reinterpret_cast<decltype(&cairo_curve_to)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_curve_to"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

void cairo_destroy(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_destroy"));
  return real(a0);
}

void cairo_fill(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_fill)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_fill"));
  return real(a0);
}

void cairo_font_face_destroy(cairo_font_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_face_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_face_destroy"));
  return real(a0);
}

cairo_status_t cairo_font_face_set_user_data(cairo_font_face_t * a0, const cairo_user_data_key_t * a1, void * a2, cairo_destroy_func_t a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_face_set_user_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_face_set_user_data"));
  return real(a0, a1, a2, a3);
}

cairo_font_options_t * cairo_font_options_create() {
  static const auto real = reinterpret_cast<decltype(&cairo_font_options_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_options_create"));
  return real();
}

void cairo_font_options_destroy(cairo_font_options_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_options_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_options_destroy"));
  return real(a0);
}

void cairo_font_options_set_antialias(cairo_font_options_t * a0, cairo_antialias_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_options_set_antialias)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_options_set_antialias"));
  return real(a0, a1);
}

void cairo_font_options_set_hint_metrics(cairo_font_options_t * a0, cairo_hint_metrics_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_options_set_hint_metrics)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_options_set_hint_metrics"));
  return real(a0, a1);
}

void cairo_font_options_set_hint_style(cairo_font_options_t * a0, cairo_hint_style_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_font_options_set_hint_style)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_font_options_set_hint_style"));
  return real(a0, a1);
}

cairo_font_face_t * cairo_ft_font_face_create_for_ft_face(FT_Face a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_ft_font_face_create_for_ft_face)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_ft_font_face_create_for_ft_face"));
  return real(a0, a1);
}

void cairo_get_matrix(cairo_t * a0, cairo_matrix_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_get_matrix)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_get_matrix"));
  return real(a0, a1);
}

cairo_surface_t * cairo_get_target(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_get_target)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_get_target"));
  return real(a0);
}

void cairo_identity_matrix(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_identity_matrix)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_identity_matrix"));
  return real(a0);
}

cairo_surface_t * cairo_image_surface_create(cairo_format_t a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_create"));
  return real(a0, a1, a2);
}

cairo_surface_t * cairo_image_surface_create_for_data(unsigned char * a0, cairo_format_t a1, int a2, int a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_create_for_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_create_for_data"));
  return real(a0, a1, a2, a3, a4);
}

unsigned char * cairo_image_surface_get_data(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_get_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_get_data"));
  return real(a0);
}

int cairo_image_surface_get_height(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_get_height)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_get_height"));
  return real(a0);
}

int cairo_image_surface_get_stride(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_get_stride)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_get_stride"));
  return real(a0);
}

int cairo_image_surface_get_width(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_image_surface_get_width)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_image_surface_get_width"));
  return real(a0);
}

void cairo_line_to(cairo_t * a0, double a1, double a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_line_to)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_line_to"));
  return real(a0, a1, a2);
}

void cairo_mask_surface(cairo_t * a0, cairo_surface_t * a1, double a2, double a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_mask_surface)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_mask_surface"));
  return real(a0, a1, a2, a3);
}

void cairo_matrix_init(cairo_matrix_t * a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  static const auto real = reinterpret_cast<decltype(&cairo_matrix_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_matrix_init"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

cairo_status_t cairo_matrix_invert(cairo_matrix_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_matrix_invert)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_matrix_invert"));
  return real(a0);
}

void cairo_move_to(cairo_t * a0, double a1, double a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_move_to)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_move_to"));
  return real(a0, a1, a2);
}

void cairo_new_path(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_new_path)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_new_path"));
  return real(a0);
}

void cairo_paint(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_paint)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_paint"));
  return real(a0);
}

void cairo_paint_with_alpha(cairo_t * a0, double a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_paint_with_alpha)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_paint_with_alpha"));
  return real(a0, a1);
}

void cairo_pattern_add_color_stop_rgba(cairo_pattern_t * a0, double a1, double a2, double a3, double a4, double a5) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_add_color_stop_rgba)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_add_color_stop_rgba"));
  return real(a0, a1, a2, a3, a4, a5);
}

cairo_pattern_t * cairo_pattern_create_for_surface(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_create_for_surface)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_create_for_surface"));
  return real(a0);
}

cairo_pattern_t * cairo_pattern_create_linear(double a0, double a1, double a2, double a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_create_linear)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_create_linear"));
  return real(a0, a1, a2, a3);
}

cairo_pattern_t * cairo_pattern_create_radial(double a0, double a1, double a2, double a3, double a4, double a5) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_create_radial)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_create_radial"));
  return real(a0, a1, a2, a3, a4, a5);
}

void cairo_pattern_destroy(cairo_pattern_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_destroy"));
  return real(a0);
}

void cairo_pattern_set_extend(cairo_pattern_t * a0, cairo_extend_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_set_extend)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_set_extend"));
  return real(a0, a1);
}

void cairo_pattern_set_filter(cairo_pattern_t * a0, cairo_filter_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_set_filter)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_set_filter"));
  return real(a0, a1);
}

void cairo_pattern_set_matrix(cairo_pattern_t * a0, const cairo_matrix_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_set_matrix)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_set_matrix"));
  return real(a0, a1);
}

cairo_status_t cairo_pattern_status(cairo_pattern_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_pattern_status)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pattern_status"));
  return real(a0);
}

cairo_pattern_t * cairo_pop_group(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_pop_group)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pop_group"));
  return real(a0);
}

void cairo_pop_group_to_source(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_pop_group_to_source)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_pop_group_to_source"));
  return real(a0);
}

void cairo_push_group(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_push_group)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_push_group"));
  return real(a0);
}

void cairo_rectangle(cairo_t * a0, double a1, double a2, double a3, double a4) {
  static const auto real = reinterpret_cast<decltype(&cairo_rectangle)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_rectangle"));
  return real(a0, a1, a2, a3, a4);
}

void cairo_restore(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_restore)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_restore"));
  return real(a0);
}

void cairo_save(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_save)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_save"));
  return real(a0);
}

void cairo_scale(cairo_t * a0, double a1, double a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_scale)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_scale"));
  return real(a0, a1, a2);
}

void cairo_set_dash(cairo_t * a0, const double * a1, int a2, double a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_dash)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_dash"));
  return real(a0, a1, a2, a3);
}

void cairo_set_fill_rule(cairo_t * a0, cairo_fill_rule_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_fill_rule)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_fill_rule"));
  return real(a0, a1);
}

void cairo_set_font_face(cairo_t * a0, cairo_font_face_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_font_face)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_font_face"));
  return real(a0, a1);
}

void cairo_set_font_options(cairo_t * a0, const cairo_font_options_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_font_options)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_font_options"));
  return real(a0, a1);
}

void cairo_set_font_size(cairo_t * a0, double a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_font_size)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_font_size"));
  return real(a0, a1);
}

void cairo_set_line_cap(cairo_t * a0, cairo_line_cap_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_line_cap)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_line_cap"));
  return real(a0, a1);
}

void cairo_set_line_join(cairo_t * a0, cairo_line_join_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_line_join)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_line_join"));
  return real(a0, a1);
}

void cairo_set_line_width(cairo_t * a0, double a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_line_width)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_line_width"));
  return real(a0, a1);
}

void cairo_set_matrix(cairo_t * a0, const cairo_matrix_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_matrix)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_matrix"));
  return real(a0, a1);
}

void cairo_set_miter_limit(cairo_t * a0, double a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_miter_limit)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_miter_limit"));
  return real(a0, a1);
}

void cairo_set_operator(cairo_t * a0, cairo_operator_t a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_operator)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_operator"));
  return real(a0, a1);
}

void cairo_set_source(cairo_t * a0, cairo_pattern_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_source)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_source"));
  return real(a0, a1);
}

void cairo_set_source_rgb(cairo_t * a0, double a1, double a2, double a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_source_rgb)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_source_rgb"));
  return real(a0, a1, a2, a3);
}

void cairo_set_source_rgba(cairo_t * a0, double a1, double a2, double a3, double a4) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_source_rgba)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_source_rgba"));
  return real(a0, a1, a2, a3, a4);
}

void cairo_set_source_surface(cairo_t * a0, cairo_surface_t * a1, double a2, double a3) {
  static const auto real = reinterpret_cast<decltype(&cairo_set_source_surface)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_set_source_surface"));
  return real(a0, a1, a2, a3);
}

void cairo_show_glyphs(cairo_t * a0, const cairo_glyph_t * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_show_glyphs)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_show_glyphs"));
  return real(a0, a1, a2);
}

void cairo_stroke(cairo_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_stroke)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_stroke"));
  return real(a0);
}

void cairo_surface_destroy(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_surface_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_surface_destroy"));
  return real(a0);
}

void cairo_surface_flush(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_surface_flush)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_surface_flush"));
  return real(a0);
}

cairo_surface_type_t cairo_surface_get_type(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_surface_get_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_surface_get_type"));
  return real(a0);
}

void cairo_surface_mark_dirty(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_surface_mark_dirty)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_surface_mark_dirty"));
  return real(a0);
}

cairo_status_t cairo_surface_status(cairo_surface_t * a0) {
  static const auto real = reinterpret_cast<decltype(&cairo_surface_status)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_surface_status"));
  return real(a0);
}

void cairo_transform(cairo_t * a0, const cairo_matrix_t * a1) {
  static const auto real = reinterpret_cast<decltype(&cairo_transform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_transform"));
  return real(a0, a1);
}

void cairo_translate(cairo_t * a0, double a1, double a2) {
  static const auto real = reinterpret_cast<decltype(&cairo_translate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Cairo, "cairo_translate"));
  return real(a0, a1, a2);
}

}  // extern "C"
