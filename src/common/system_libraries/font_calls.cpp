// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <freetype/freetype.h>
#include <freetype/ftadvanc.h>
#include <freetype/ftmodapi.h>
#include <freetype/ftoutln.h>
#include <freetype/ftsynth.h>
#include <freetype/tttables.h>

extern "C" {

FcBool FcCharSetAddChar(FcCharSet * a0, FcChar32 a1) {
  static const auto real = reinterpret_cast<decltype(&FcCharSetAddChar)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcCharSetAddChar"));
  return real(a0, a1);
}

FcCharSet * FcCharSetCreate() {
  static const auto real = reinterpret_cast<decltype(&FcCharSetCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcCharSetCreate"));
  return real();
}

void FcCharSetDestroy(FcCharSet * a0) {
  static const auto real = reinterpret_cast<decltype(&FcCharSetDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcCharSetDestroy"));
  return real(a0);
}

FcBool FcCharSetHasChar(const FcCharSet * a0, FcChar32 a1) {
  static const auto real = reinterpret_cast<decltype(&FcCharSetHasChar)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcCharSetHasChar"));
  return real(a0, a1);
}

void FcConfigDestroy(FcConfig * a0) {
  static const auto real = reinterpret_cast<decltype(&FcConfigDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcConfigDestroy"));
  return real(a0);
}

FcStrList * FcConfigGetConfigDirs(FcConfig * a0) {
  static const auto real = reinterpret_cast<decltype(&FcConfigGetConfigDirs)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcConfigGetConfigDirs"));
  return real(a0);
}

FcBool FcConfigSubstitute(FcConfig * a0, FcPattern * a1, FcMatchKind a2) {
  static const auto real = reinterpret_cast<decltype(&FcConfigSubstitute)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcConfigSubstitute"));
  return real(a0, a1, a2);
}

void FcDefaultSubstitute(FcPattern * a0) {
  static const auto real = reinterpret_cast<decltype(&FcDefaultSubstitute)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcDefaultSubstitute"));
  return real(a0);
}

FcFontSet * FcFontList(FcConfig * a0, FcPattern * a1, FcObjectSet * a2) {
  static const auto real = reinterpret_cast<decltype(&FcFontList)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcFontList"));
  return real(a0, a1, a2);
}

FcPattern * FcFontMatch(FcConfig * a0, FcPattern * a1, FcResult * a2) {
  static const auto real = reinterpret_cast<decltype(&FcFontMatch)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcFontMatch"));
  return real(a0, a1, a2);
}

void FcFontSetDestroy(FcFontSet * a0) {
  static const auto real = reinterpret_cast<decltype(&FcFontSetDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcFontSetDestroy"));
  return real(a0);
}

FcConfig * FcInitLoadConfig() {
  static const auto real = reinterpret_cast<decltype(&FcInitLoadConfig)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcInitLoadConfig"));
  return real();
}

FcConfig * FcInitLoadConfigAndFonts() {
  static const auto real = reinterpret_cast<decltype(&FcInitLoadConfigAndFonts)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcInitLoadConfigAndFonts"));
  return real();
}

FcPattern * FcNameParse(const FcChar8 * a0) {
  static const auto real = reinterpret_cast<decltype(&FcNameParse)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcNameParse"));
  return real(a0);
}

FcBool FcObjectSetAdd(FcObjectSet * a0, const char * a1) {
  static const auto real = reinterpret_cast<decltype(&FcObjectSetAdd)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcObjectSetAdd"));
  return real(a0, a1);
}

FcObjectSet * FcObjectSetCreate() {
  static const auto real = reinterpret_cast<decltype(&FcObjectSetCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcObjectSetCreate"));
  return real();
}

void FcObjectSetDestroy(FcObjectSet * a0) {
  static const auto real = reinterpret_cast<decltype(&FcObjectSetDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcObjectSetDestroy"));
  return real(a0);
}

FcBool FcPatternAddCharSet(FcPattern * a0, const char * a1, const FcCharSet * a2) {
  static const auto real = reinterpret_cast<decltype(&FcPatternAddCharSet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternAddCharSet"));
  return real(a0, a1, a2);
}

FcBool FcPatternAddInteger(FcPattern * a0, const char * a1, int a2) {
  static const auto real = reinterpret_cast<decltype(&FcPatternAddInteger)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternAddInteger"));
  return real(a0, a1, a2);
}

FcBool FcPatternAddString(FcPattern * a0, const char * a1, const FcChar8 * a2) {
  static const auto real = reinterpret_cast<decltype(&FcPatternAddString)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternAddString"));
  return real(a0, a1, a2);
}

FcPattern * FcPatternCreate() {
  static const auto real = reinterpret_cast<decltype(&FcPatternCreate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternCreate"));
  return real();
}

void FcPatternDestroy(FcPattern * a0) {
  static const auto real = reinterpret_cast<decltype(&FcPatternDestroy)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternDestroy"));
  return real(a0);
}

FcResult FcPatternGetCharSet(const FcPattern * a0, const char * a1, int a2, FcCharSet ** a3) {
  static const auto real = reinterpret_cast<decltype(&FcPatternGetCharSet)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternGetCharSet"));
  return real(a0, a1, a2, a3);
}

FcResult FcPatternGetInteger(const FcPattern * a0, const char * a1, int a2, int * a3) {
  static const auto real = reinterpret_cast<decltype(&FcPatternGetInteger)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternGetInteger"));
  return real(a0, a1, a2, a3);
}

FcResult FcPatternGetString(const FcPattern * a0, const char * a1, int a2, FcChar8 ** a3) {
  static const auto real = reinterpret_cast<decltype(&FcPatternGetString)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcPatternGetString"));
  return real(a0, a1, a2, a3);
}

void FcStrListDone(FcStrList * a0) {
  static const auto real = reinterpret_cast<decltype(&FcStrListDone)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcStrListDone"));
  return real(a0);
}

FcChar8 * FcStrListNext(FcStrList * a0) {
  static const auto real = reinterpret_cast<decltype(&FcStrListNext)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcStrListNext"));
  return real(a0);
}

double FcWeightToOpenTypeDouble(double a0) {
  static const auto real = reinterpret_cast<decltype(&FcWeightToOpenTypeDouble)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Fontconfig, "FcWeightToOpenTypeDouble"));
  return real(a0);
}

void FT_Add_Default_Modules(FT_Library a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Add_Default_Modules)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Add_Default_Modules"));
  return real(a0);
}

FT_Error FT_Done_Face(FT_Face a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Done_Face)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Done_Face"));
  return real(a0);
}

FT_Error FT_Done_FreeType(FT_Library a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Done_FreeType)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Done_FreeType"));
  return real(a0);
}

FT_Error FT_Done_Library(FT_Library a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Done_Library)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Done_Library"));
  return real(a0);
}

FT_Error FT_Get_Advance(FT_Face a0, FT_UInt a1, FT_Int32 a2, FT_Fixed * a3) {
  static const auto real = reinterpret_cast<decltype(&FT_Get_Advance)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Get_Advance"));
  return real(a0, a1, a2, a3);
}

FT_UInt FT_Get_Char_Index(FT_Face a0, FT_ULong a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Get_Char_Index)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Get_Char_Index"));
  return real(a0, a1);
}

const char * FT_Get_Postscript_Name(FT_Face a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Get_Postscript_Name)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Get_Postscript_Name"));
  return real(a0);
}

void * FT_Get_Sfnt_Table(FT_Face a0, FT_Sfnt_Tag a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Get_Sfnt_Table)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Get_Sfnt_Table"));
  return real(a0, a1);
}

void FT_GlyphSlot_Embolden(FT_GlyphSlot a0) {
  static const auto real = reinterpret_cast<decltype(&FT_GlyphSlot_Embolden)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_GlyphSlot_Embolden"));
  return real(a0);
}

void FT_GlyphSlot_Oblique(FT_GlyphSlot a0) {
  static const auto real = reinterpret_cast<decltype(&FT_GlyphSlot_Oblique)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_GlyphSlot_Oblique"));
  return real(a0);
}

FT_Error FT_Init_FreeType(FT_Library * a0) {
  static const auto real = reinterpret_cast<decltype(&FT_Init_FreeType)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Init_FreeType"));
  return real(a0);
}

FT_Error FT_Load_Glyph(FT_Face a0, FT_UInt a1, FT_Int32 a2) {
  static const auto real = reinterpret_cast<decltype(&FT_Load_Glyph)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Load_Glyph"));
  return real(a0, a1, a2);
}

FT_Error FT_Load_Sfnt_Table(FT_Face a0, FT_ULong a1, FT_Long a2, FT_Byte * a3, FT_ULong * a4) {
  static const auto real = reinterpret_cast<decltype(&FT_Load_Sfnt_Table)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Load_Sfnt_Table"));
  return real(a0, a1, a2, a3, a4);
}

FT_Error FT_New_Face(FT_Library a0, const char * a1, FT_Long a2, FT_Face * a3) {
  static const auto real = reinterpret_cast<decltype(&FT_New_Face)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_New_Face"));
  return real(a0, a1, a2, a3);
}

FT_Error FT_New_Library(FT_Memory a0, FT_Library * a1) {
  static const auto real = reinterpret_cast<decltype(&FT_New_Library)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_New_Library"));
  return real(a0, a1);
}

FT_Error FT_New_Memory_Face(FT_Library a0, const FT_Byte * a1, FT_Long a2, FT_Long a3, FT_Face * a4) {
  static const auto real = reinterpret_cast<decltype(&FT_New_Memory_Face)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_New_Memory_Face"));
  return real(a0, a1, a2, a3, a4);
}

FT_Error FT_Outline_Decompose(FT_Outline * a0, const FT_Outline_Funcs * a1, void * a2) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Decompose)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Decompose"));
  return real(a0, a1, a2);
}

FT_Error FT_Outline_Embolden(FT_Outline * a0, FT_Pos a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Embolden)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Embolden"));
  return real(a0, a1);
}

void FT_Outline_Get_CBox(const FT_Outline * a0, FT_BBox * a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Get_CBox)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Get_CBox"));
  return real(a0, a1);
}

FT_Error FT_Outline_Render(FT_Library a0, FT_Outline * a1, FT_Raster_Params * a2) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Render)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Render"));
  return real(a0, a1, a2);
}

void FT_Outline_Transform(const FT_Outline * a0, const FT_Matrix * a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Transform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Transform"));
  return real(a0, a1);
}

void FT_Outline_Translate(const FT_Outline * a0, FT_Pos a1, FT_Pos a2) {
  static const auto real = reinterpret_cast<decltype(&FT_Outline_Translate)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Outline_Translate"));
  return real(a0, a1, a2);
}

FT_Error FT_Render_Glyph(FT_GlyphSlot a0, FT_Render_Mode a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Render_Glyph)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Render_Glyph"));
  return real(a0, a1);
}

FT_Error FT_Request_Size(FT_Face a0, FT_Size_Request a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Request_Size)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Request_Size"));
  return real(a0, a1);
}

FT_Error FT_Select_Charmap(FT_Face a0, FT_Encoding a1) {
  static const auto real = reinterpret_cast<decltype(&FT_Select_Charmap)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Freetype, "FT_Select_Charmap"));
  return real(a0, a1);
}

}  // extern "C"
