// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <libheif/heif.h>
#include <avif/avif.h>

extern "C" {

struct heif_context * heif_context_alloc() {
  static const auto real = reinterpret_cast<decltype(&heif_context_alloc)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_alloc"));
  return real();
}

struct heif_error heif_context_encode_image(struct heif_context * a0, const struct heif_image * a1, struct heif_encoder * a2, const struct heif_encoding_options * a3, struct heif_image_handle ** a4) {
  static const auto real = reinterpret_cast<decltype(&heif_context_encode_image)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_encode_image"));
  return real(a0, a1, a2, a3, a4);
}

void heif_context_free(struct heif_context * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_context_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_free"));
  return real(a0);
}

struct heif_error heif_context_get_encoder_for_format(struct heif_context * a0, enum heif_compression_format a1, struct heif_encoder ** a2) {
  static const auto real = reinterpret_cast<decltype(&heif_context_get_encoder_for_format)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_get_encoder_for_format"));
  return real(a0, a1, a2);
}

int heif_context_get_number_of_top_level_images(struct heif_context * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_context_get_number_of_top_level_images)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_get_number_of_top_level_images"));
  return real(a0);
}

struct heif_error heif_context_get_primary_image_handle(struct heif_context * a0, struct heif_image_handle ** a1) {
  static const auto real = reinterpret_cast<decltype(&heif_context_get_primary_image_handle)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_get_primary_image_handle"));
  return real(a0, a1);
}

struct heif_error heif_context_read_from_memory_without_copy(struct heif_context * a0, const void * a1, size_t a2, const struct heif_reading_options * a3) {
  static const auto real = reinterpret_cast<decltype(&heif_context_read_from_memory_without_copy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_read_from_memory_without_copy"));
  return real(a0, a1, a2, a3);
}

void heif_context_set_maximum_image_size_limit(struct heif_context * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&heif_context_set_maximum_image_size_limit)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_set_maximum_image_size_limit"));
  return real(a0, a1);
}

struct heif_error heif_context_write(struct heif_context * a0, struct heif_writer * a1, void * a2) {
  static const auto real = reinterpret_cast<decltype(&heif_context_write)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_context_write"));
  return real(a0, a1, a2);
}

struct heif_error heif_decode_image(const struct heif_image_handle * a0, struct heif_image ** a1, enum heif_colorspace a2, enum heif_chroma a3, const struct heif_decoding_options * a4) {
  static const auto real = reinterpret_cast<decltype(&heif_decode_image)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_decode_image"));
  return real(a0, a1, a2, a3, a4);
}

void heif_encoder_release(struct heif_encoder * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_encoder_release)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_encoder_release"));
  return real(a0);
}

struct heif_error heif_encoder_set_lossy_quality(struct heif_encoder * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&heif_encoder_set_lossy_quality)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_encoder_set_lossy_quality"));
  return real(a0, a1);
}

struct heif_error heif_image_add_plane(struct heif_image * a0, enum heif_channel a1, int a2, int a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&heif_image_add_plane)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_add_plane"));
  return real(a0, a1, a2, a3, a4);
}

struct heif_error heif_image_create(int a0, int a1, enum heif_colorspace a2, enum heif_chroma a3, struct heif_image ** a4) {
  static const auto real = reinterpret_cast<decltype(&heif_image_create)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_create"));
  return real(a0, a1, a2, a3, a4);
}

int heif_image_get_height(const struct heif_image * a0, enum heif_channel a1) {
  static const auto real = reinterpret_cast<decltype(&heif_image_get_height)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_get_height"));
  return real(a0, a1);
}

uint8_t * heif_image_get_plane(struct heif_image * a0, enum heif_channel a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&heif_image_get_plane)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_get_plane"));
  return real(a0, a1, a2);
}

const uint8_t * heif_image_get_plane_readonly(const struct heif_image * a0, enum heif_channel a1, int * a2) {
  static const auto real = reinterpret_cast<decltype(&heif_image_get_plane_readonly)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_get_plane_readonly"));
  return real(a0, a1, a2);
}

int heif_image_get_width(const struct heif_image * a0, enum heif_channel a1) {
  static const auto real = reinterpret_cast<decltype(&heif_image_get_width)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_get_width"));
  return real(a0, a1);
}

enum heif_color_profile_type heif_image_handle_get_color_profile_type(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_color_profile_type)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_color_profile_type"));
  return real(a0);
}

int heif_image_handle_get_height(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_height)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_height"));
  return real(a0);
}

int heif_image_handle_get_luma_bits_per_pixel(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_luma_bits_per_pixel)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_luma_bits_per_pixel"));
  return real(a0);
}

struct heif_error heif_image_handle_get_nclx_color_profile(const struct heif_image_handle * a0, struct heif_color_profile_nclx ** a1) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_nclx_color_profile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_nclx_color_profile"));
  return real(a0, a1);
}

struct heif_error heif_image_handle_get_raw_color_profile(const struct heif_image_handle * a0, void * a1) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_raw_color_profile)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_raw_color_profile"));
  return real(a0, a1);
}

size_t heif_image_handle_get_raw_color_profile_size(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_raw_color_profile_size)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_raw_color_profile_size"));
  return real(a0);
}

int heif_image_handle_get_width(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_get_width)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_get_width"));
  return real(a0);
}

void heif_image_handle_release(const struct heif_image_handle * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_handle_release)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_handle_release"));
  return real(a0);
}

void heif_image_release(const struct heif_image * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_image_release)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_image_release"));
  return real(a0);
}

void heif_nclx_color_profile_free(struct heif_color_profile_nclx * a0) {
  static const auto real = reinterpret_cast<decltype(&heif_nclx_color_profile_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Heif, "heif_nclx_color_profile_free"));
  return real(a0);
}

avifDecoder * avifDecoderCreate() {
  static const auto real = reinterpret_cast<decltype(&avifDecoderCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderCreate"));
  return real();
}

void avifDecoderDestroy(avifDecoder * a0) {
  static const auto real = reinterpret_cast<decltype(&avifDecoderDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderDestroy"));
  return real(a0);
}

avifResult avifDecoderNextImage(avifDecoder * a0) {
  static const auto real = reinterpret_cast<decltype(&avifDecoderNextImage)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderNextImage"));
  return real(a0);
}

avifResult avifDecoderParse(avifDecoder * a0) {
  static const auto real = reinterpret_cast<decltype(&avifDecoderParse)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderParse"));
  return real(a0);
}

avifResult avifDecoderReadMemory(avifDecoder * a0, avifImage * a1, const uint8_t * a2, size_t a3) {
  static const auto real = reinterpret_cast<decltype(&avifDecoderReadMemory)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderReadMemory"));
  return real(a0, a1, a2, a3);
}

avifResult avifDecoderSetIOMemory(avifDecoder * a0, const uint8_t * a1, size_t a2) {
  static const auto real = reinterpret_cast<decltype(&avifDecoderSetIOMemory)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifDecoderSetIOMemory"));
  return real(a0, a1, a2);
}

avifEncoder * avifEncoderCreate() {
  static const auto real = reinterpret_cast<decltype(&avifEncoderCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifEncoderCreate"));
  return real();
}

void avifEncoderDestroy(avifEncoder * a0) {
  static const auto real = reinterpret_cast<decltype(&avifEncoderDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifEncoderDestroy"));
  return real(a0);
}

avifResult avifEncoderWrite(avifEncoder * a0, const avifImage * a1, avifRWData * a2) {
  static const auto real = reinterpret_cast<decltype(&avifEncoderWrite)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifEncoderWrite"));
  return real(a0, a1, a2);
}

avifImage * avifImageCreate(uint32_t a0, uint32_t a1, uint32_t a2, avifPixelFormat a3) {
  static const auto real = reinterpret_cast<decltype(&avifImageCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifImageCreate"));
  return real(a0, a1, a2, a3);
}

avifImage * avifImageCreateEmpty() {
  static const auto real = reinterpret_cast<decltype(&avifImageCreateEmpty)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifImageCreateEmpty"));
  return real();
}

void avifImageDestroy(avifImage * a0) {
  static const auto real = reinterpret_cast<decltype(&avifImageDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifImageDestroy"));
  return real(a0);
}

avifResult avifImageRGBToYUV(avifImage * a0, const avifRGBImage * a1) {
  static const auto real = reinterpret_cast<decltype(&avifImageRGBToYUV)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifImageRGBToYUV"));
  return real(a0, a1);
}

avifResult avifImageYUVToRGB(const avifImage * a0, avifRGBImage * a1) {
  static const auto real = reinterpret_cast<decltype(&avifImageYUVToRGB)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifImageYUVToRGB"));
  return real(a0, a1);
}

void avifRGBImageSetDefaults(avifRGBImage * a0, const avifImage * a1) {
  static const auto real = reinterpret_cast<decltype(&avifRGBImageSetDefaults)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifRGBImageSetDefaults"));
  return real(a0, a1);
}

void avifRWDataFree(avifRWData * a0) {
  static const auto real = reinterpret_cast<decltype(&avifRWDataFree)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifRWDataFree"));
  return real(a0);
}

const char * avifResultToString(avifResult a0) {
  static const auto real = reinterpret_cast<decltype(&avifResultToString)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Avif, "avifResultToString"));
  return real(a0);
}

}  // extern "C"
