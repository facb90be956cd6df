# Text and fonts: the installed font families, their faces (read through FreeType), the
# fallback choice for characters a font lacks, styled text records, bidirectional shaped
# layout (FriBidi, HarfBuzz) and the text block rasteriser.
pkg_check_modules(QUORIL_TEXT_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QUORIL_TEXT_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QUORIL_TEXT_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(QUORIL_TEXT_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
quoril_area(text text UNITY TEST_UNITY DEPS common files records
  LIBS PkgConfig::QUORIL_TEXT_FREETYPE PkgConfig::QUORIL_TEXT_FONTCONFIG PkgConfig::QUORIL_TEXT_HARFBUZZ
       PkgConfig::QUORIL_TEXT_FRIBIDI)
