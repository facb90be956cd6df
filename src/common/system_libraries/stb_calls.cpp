// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

extern "C" {

// Meaningful only straight after a failed stbi call, since a later failure replaces the text. The
// string is not the caller's to free.
const char * stbi_failure_reason() {
  static const auto real = reinterpret_cast<decltype(&stbi_failure_reason)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbi_failure_reason"));
  return real();
}

// Releases pixels from stbi_load_from_memory with the allocator of the library that made them.
void stbi_image_free(void * a0) {
  static const auto real = reinterpret_cast<decltype(&stbi_image_free)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbi_image_free"));
  return real(a0);
}

// Reads only the header, so a caller can refuse an oversized image before memory is spent on its
// pixels.
int stbi_info_from_memory(const stbi_uc * a0, int a1, int * a2, int * a3, int * a4) {
  static const auto real = reinterpret_cast<decltype(&stbi_info_from_memory)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbi_info_from_memory"));
  return real(a0, a1, a2, a3, a4);
}

// a5 sets the channels in the buffer, while a4 reports those in the file. For a 10 by 10 RGB image
// loaded with a5 = 4, a4 is 3 but the buffer holds 400 bytes. Null means failure.
stbi_uc * stbi_load_from_memory(const stbi_uc * a0, int a1, int * a2, int * a3, int * a4, int a5) {
  static const auto real = reinterpret_cast<decltype(&stbi_load_from_memory)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbi_load_from_memory"));
  return real(a0, a1, a2, a3, a4, a5);
}

// stbi_write_func names a function type, so a0 is a pointer to the callback. a6 is the distance
// between rows in bytes: 400 for tightly packed RGBA that is 100 pixels wide.
int stbi_write_png_to_func(stbi_write_func (*a0), void * a1, int a2, int a3, int a4, const void * a5, int a6) {
  static const auto real = reinterpret_cast<decltype(&stbi_write_png_to_func)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbi_write_png_to_func"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

// The context keeps pointing into the node array a3, which must outlive the packing.
void stbrp_init_target(stbrp_context * a0, int a1, int a2, stbrp_node * a3, int a4) {
  static const auto real = reinterpret_cast<decltype(&stbrp_init_target)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbrp_init_target"));
  return real(a0, a1, a2, a3, a4);
}

// Returns 0 if some rectangle did not fit; the others are still placed, so check was_packed on
// each.
int stbrp_pack_rects(stbrp_context * a0, stbrp_rect * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&stbrp_pack_rects)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbrp_pack_rects"));
  return real(a0, a1, a2);
}

// 0 is the missing-glyph index, so it tells the caller to try another font.
int stbtt_FindGlyphIndex(const stbtt_fontinfo * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&stbtt_FindGlyphIndex)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_FindGlyphIndex"));
  return real(a0, a1);
}

// The offset goes into stbtt_InitFont as a2. A negative value means that the file has no font with
// that index.
int stbtt_GetFontOffsetForIndex(const unsigned char * a0, int a1) {
  static const auto real = reinterpret_cast<decltype(&stbtt_GetFontOffsetForIndex)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_GetFontOffsetForIndex"));
  return real(a0, a1);
}

// Values are in font units, and descent is usually negative. Ascent 800, descent -200 and line gap
// 90 give a line step of 1090 before scaling.
void stbtt_GetFontVMetrics(const stbtt_fontinfo * a0, int * a1, int * a2, int * a3) {
  static const auto real = reinterpret_cast<decltype(&stbtt_GetFontVMetrics)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_GetFontVMetrics"));
  return real(a0, a1, a2, a3);
}

// The box comes back as left, top, right, bottom with y growing downwards, so the bitmap width is
// a8 minus a6.
void stbtt_GetGlyphBitmapBoxSubpixel(const stbtt_fontinfo * a0, int a1, float a2, float a3, float a4, float a5, int * a6, int * a7, int * a8, int * a9) {
  static const auto real = reinterpret_cast<decltype(&stbtt_GetGlyphBitmapBoxSubpixel)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_GetGlyphBitmapBoxSubpixel"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// Also advances the pen position in a4, so calling it twice for one character moves the text
// twice.
void stbtt_GetPackedQuad(const stbtt_packedchar * a0, int a1, int a2, int a3, float * a4, float * a5, stbtt_aligned_quad * a6, int a7) {
  static const auto real = reinterpret_cast<decltype(&stbtt_GetPackedQuad)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_GetPackedQuad"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

// The font info keeps a pointer into a1 and copies nothing, so the font bytes must outlive it. 0
// means failure.
int stbtt_InitFont(stbtt_fontinfo * a0, const unsigned char * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&stbtt_InitFont)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_InitFont"));
  return real(a0, a1, a2);
}

// Allocates working memory, so a successful call needs a matching stbtt_PackEnd.
int stbtt_PackBegin(stbtt_pack_context * a0, unsigned char * a1, int a2, int a3, int a4, int a5, void * a6) {
  static const auto real = reinterpret_cast<decltype(&stbtt_PackBegin)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_PackBegin"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

void stbtt_PackEnd(stbtt_pack_context * a0) {
  static const auto real = reinterpret_cast<decltype(&stbtt_PackEnd)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_PackEnd"));
  return real(a0);
}

// The rectangles in a4 must already have been packed, for instance by stbrp_pack_rects; this step
// only draws into them.
int stbtt_PackFontRangesRenderIntoRects(stbtt_pack_context * a0, const stbtt_fontinfo * a1, stbtt_pack_range * a2, int a3, stbrp_rect * a4) {
  static const auto real = reinterpret_cast<decltype(&stbtt_PackFontRangesRenderIntoRects)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_PackFontRangesRenderIntoRects"));
  return real(a0, a1, a2, a3, a4);
}

// Scales by the em square: 20 pixels with 1000 units per em gives 0.02.
float stbtt_ScaleForMappingEmToPixels(const stbtt_fontinfo * a0, float a1) {
  static const auto real = reinterpret_cast<decltype(&stbtt_ScaleForMappingEmToPixels)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_ScaleForMappingEmToPixels"));
  return real(a0, a1);
}

// Scales by ascent minus descent instead: with 900 and -300, 20 pixels gives about 0.0167, so the
// two scales are not interchangeable.
float stbtt_ScaleForPixelHeight(const stbtt_fontinfo * a0, float a1) {
  static const auto real = reinterpret_cast<decltype(&stbtt_ScaleForPixelHeight)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Stb, "stbtt_ScaleForPixelHeight"));
  return real(a0, a1);
}

}  // extern "C"
