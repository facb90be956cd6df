# Text and fonts: the installed font families (found through fontconfig), their faces (read
# through FreeType) and the fallback choice for characters a font lacks.
pkg_check_modules(QUORIL_TEXT_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(QUORIL_TEXT_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
quoril_area(text text UNITY DEPS common files LIBS PkgConfig::QUORIL_TEXT_FREETYPE PkgConfig::QUORIL_TEXT_FONTCONFIG)
