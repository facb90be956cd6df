# Text and fonts: the installed font families, their faces (read through FreeType), the
# fallback choice for characters a font lacks, styled text records, bidirectional shaped
# layout (FriBidi, HarfBuzz), the text block rasteriser and glyph outlines as curves.
# FreeType and fontconfig: their headers only, the libraries loaded when fonts are first
# listed or read (system_libraries).
pkg_check_modules(QUORIL_TEXT_FREETYPE REQUIRED freetype2)
pkg_check_modules(QUORIL_TEXT_FONTCONFIG REQUIRED fontconfig)
# HarfBuzz (and its font subsets for the faces a PDF export embeds) and FriBidi: their headers
# only, the libraries loaded when text is first laid out (system_libraries).
pkg_check_modules(QUORIL_TEXT_LAYOUT REQUIRED harfbuzz harfbuzz-subset fribidi)
quoril_area(text text UNITY TEST_UNITY DEPS common files records system_libraries)
target_include_directories(quoril_text SYSTEM PUBLIC ${QUORIL_TEXT_LAYOUT_INCLUDE_DIRS} ${QUORIL_TEXT_FREETYPE_INCLUDE_DIRS}
                           ${QUORIL_TEXT_FONTCONFIG_INCLUDE_DIRS})
