// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <hb.h>
#include <hb-subset.h>
#include <fribidi.h>

extern "C" {

hb_blob_t * hb_blob_create(const char * a0, unsigned int a1, hb_memory_mode_t a2, void * a3, hb_destroy_func_t a4) {
  static const auto real = reinterpret_cast<decltype(&hb_blob_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_blob_create"));
  return real(a0, a1, a2, a3, a4);
}

void hb_blob_destroy(hb_blob_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_blob_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_blob_destroy"));
  return real(a0);
}

const char * hb_blob_get_data(hb_blob_t * a0, unsigned int * a1) {
  static const auto real = reinterpret_cast<decltype(&hb_blob_get_data)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_blob_get_data"));
  return real(a0, a1);
}

void hb_buffer_add_utf8(hb_buffer_t * a0, const char * a1, int a2, unsigned int a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_add_utf8)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_add_utf8"));
  return real(a0, a1, a2, a3, a4);
}

void hb_buffer_clear_contents(hb_buffer_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_clear_contents)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_clear_contents"));
  return real(a0);
}

hb_buffer_t * hb_buffer_create() {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_create"));
  return real();
}

void hb_buffer_destroy(hb_buffer_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_destroy"));
  return real(a0);
}

hb_glyph_info_t * hb_buffer_get_glyph_infos(hb_buffer_t * a0, unsigned int * a1) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_get_glyph_infos)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_get_glyph_infos"));
  return real(a0, a1);
}

hb_glyph_position_t * hb_buffer_get_glyph_positions(hb_buffer_t * a0, unsigned int * a1) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_get_glyph_positions)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_get_glyph_positions"));
  return real(a0, a1);
}

unsigned int hb_buffer_get_length(const hb_buffer_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_get_length)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_get_length"));
  return real(a0);
}

void hb_buffer_guess_segment_properties(hb_buffer_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_guess_segment_properties)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_guess_segment_properties"));
  return real(a0);
}

void hb_buffer_set_direction(hb_buffer_t * a0, hb_direction_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_set_direction)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_set_direction"));
  return real(a0, a1);
}

void hb_buffer_set_language(hb_buffer_t * a0, hb_language_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_set_language)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_set_language"));
  return real(a0, a1);
}

void hb_buffer_set_script(hb_buffer_t * a0, hb_script_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_buffer_set_script)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_buffer_set_script"));
  return real(a0, a1);
}

hb_face_t * hb_face_create(hb_blob_t * a0, unsigned int a1) {
  static const auto real = reinterpret_cast<decltype(&hb_face_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_face_create"));
  return real(a0, a1);
}

void hb_face_destroy(hb_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_face_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_face_destroy"));
  return real(a0);
}

unsigned int hb_face_get_glyph_count(const hb_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_face_get_glyph_count)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_face_get_glyph_count"));
  return real(a0);
}

unsigned int hb_face_get_upem(const hb_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_face_get_upem)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_face_get_upem"));
  return real(a0);
}

hb_blob_t * hb_face_reference_blob(hb_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_face_reference_blob)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_face_reference_blob"));
  return real(a0);
}

hb_bool_t hb_feature_from_string(const char * a0, int a1, hb_feature_t * a2) {
  static const auto real = reinterpret_cast<decltype(&hb_feature_from_string)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_feature_from_string"));
  return real(a0, a1, a2);
}

hb_font_t * hb_font_create(hb_face_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_font_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_font_create"));
  return real(a0);
}

void hb_font_destroy(hb_font_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_font_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_font_destroy"));
  return real(a0);
}

void hb_font_get_scale(hb_font_t * a0, int * a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&hb_font_get_scale)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_font_get_scale"));
  return real(a0, a1, a2);
}

void hb_font_set_scale(hb_font_t * a0, int a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&hb_font_set_scale)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_font_set_scale"));
  return real(a0, a1, a2);
}

hb_language_t hb_language_from_string(const char * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&hb_language_from_string)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_language_from_string"));
  return real(a0, a1);
}

void hb_set_add(hb_set_t * a0, hb_codepoint_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_set_add)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_set_add"));
  return real(a0, a1);
}

void hb_shape(hb_font_t * a0, hb_buffer_t * a1, const hb_feature_t * a2, unsigned int a3) {
  static const auto real = reinterpret_cast<decltype(&hb_shape)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_shape"));
  return real(a0, a1, a2, a3);
}

hb_unicode_funcs_t * hb_unicode_funcs_get_default() {
  static const auto real = reinterpret_cast<decltype(&hb_unicode_funcs_get_default)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_unicode_funcs_get_default"));
  return real();
}

hb_unicode_general_category_t hb_unicode_general_category(hb_unicode_funcs_t * a0, hb_codepoint_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_unicode_general_category)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_unicode_general_category"));
  return real(a0, a1);
}

hb_script_t hb_unicode_script(hb_unicode_funcs_t * a0, hb_codepoint_t a1) {
  static const auto real = reinterpret_cast<decltype(&hb_unicode_script)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Harfbuzz, "hb_unicode_script"));
  return real(a0, a1);
}

hb_subset_input_t * hb_subset_input_create_or_fail() {
  static const auto real = reinterpret_cast<decltype(&hb_subset_input_create_or_fail)>(
      quoril::system_library_symbol(quoril::SystemLibrary::HarfbuzzSubset, "hb_subset_input_create_or_fail"));
  return real();
}

void hb_subset_input_destroy(hb_subset_input_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_subset_input_destroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::HarfbuzzSubset, "hb_subset_input_destroy"));
  return real(a0);
}

hb_set_t * hb_subset_input_glyph_set(hb_subset_input_t * a0) {
  static const auto real = reinterpret_cast<decltype(&hb_subset_input_glyph_set)>(
      quoril::system_library_symbol(quoril::SystemLibrary::HarfbuzzSubset, "hb_subset_input_glyph_set"));
  return real(a0);
}

void hb_subset_input_set_flags(hb_subset_input_t * a0, unsigned int a1) {
  static const auto real = reinterpret_cast<decltype(&hb_subset_input_set_flags)>(
      quoril::system_library_symbol(quoril::SystemLibrary::HarfbuzzSubset, "hb_subset_input_set_flags"));
  return real(a0, a1);
}

hb_face_t * hb_subset_or_fail(hb_face_t * a0, const hb_subset_input_t * a1) {
  static const auto real = reinterpret_cast<decltype(&hb_subset_or_fail)>(
      quoril::system_library_symbol(quoril::SystemLibrary::HarfbuzzSubset, "hb_subset_or_fail"));
  return real(a0, a1);
}

void fribidi_get_bidi_types(const FriBidiChar * a0, const FriBidiStrIndex a1, FriBidiCharType * a2) {
  static const auto real = reinterpret_cast<decltype(&fribidi_get_bidi_types)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fribidi, "fribidi_get_bidi_types"));
  return real(a0, a1, a2);
}

void fribidi_get_bracket_types(const FriBidiChar * a0, const FriBidiStrIndex a1, const FriBidiCharType * a2, FriBidiBracketType * a3) {
  static const auto real = reinterpret_cast<decltype(&fribidi_get_bracket_types)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fribidi, "fribidi_get_bracket_types"));
  return real(a0, a1, a2, a3);
}

FriBidiLevel fribidi_get_par_embedding_levels_ex(const FriBidiCharType * a0, const FriBidiBracketType * a1, const FriBidiStrIndex a2, FriBidiParType * a3, FriBidiLevel * a4) {
  static const auto real = reinterpret_cast<decltype(&fribidi_get_par_embedding_levels_ex)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fribidi, "fribidi_get_par_embedding_levels_ex"));
  return real(a0, a1, a2, a3, a4);
}

FriBidiLevel fribidi_reorder_line(FriBidiFlags a0, const FriBidiCharType * a1, const FriBidiStrIndex a2, const FriBidiStrIndex a3, const FriBidiParType a4, FriBidiLevel * a5, FriBidiChar * a6, FriBidiStrIndex * a7) {
  static const auto real = reinterpret_cast<decltype(&fribidi_reorder_line)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fribidi, "fribidi_reorder_line"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

}  // extern "C"
