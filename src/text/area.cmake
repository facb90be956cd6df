# Text and fonts: the installed font families, their faces (read through FreeType), the
# fallback choice for characters a font lacks, styled text records, bidirectional shaped
# layout (FriBidi, HarfBuzz), the text block rasteriser and glyph outlines as curves.
pkg_check_modules(QUORIL_TEXT_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QUORIL_TEXT_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QUORIL_TEXT_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# Font subsets for the faces a PDF export embeds.
pkg_check_modules(QUORIL_TEXT_HARFBUZZ_SUBSET REQUIRED IMPORTED_TARGET harfbuzz-subset)
pkg_check_modules(QUORIL_TEXT_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
quoril_area(text text UNITY TEST_UNITY DEPS common files records
  LIBS PkgConfig::QUORIL_TEXT_FREETYPE PkgConfig::QUORIL_TEXT_FONTCONFIG PkgConfig::QUORIL_TEXT_HARFBUZZ
       PkgConfig::QUORIL_TEXT_HARFBUZZ_SUBSET PkgConfig::QUORIL_TEXT_FRIBIDI)
