# SVG: the vector writer (groups, paths, paints, strokes and markers into SVG text with the
# shared number and blend helpers) and the bounded reader (an SVG file into a scene of
# layer groups, vector items and images, then into editable vector trees; text comes in as
# glyph outlines laid out with installed fonts, fontconfig choosing generic and fallback
# faces; markers as vector groups; unevenly stretched strokes can come in as filled outlines
# from the geometry kernels; filtered artwork and masks a clip group cannot hold are drawn
# by the CPU vector renderer into images at the canvas resolution; a plain drop shadow of a
# whole top-level element comes across as its layer's drop shadow effect).
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(SVG_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
# libsodium, fontconfig and libstb: their headers only, the libraries loaded on first use
# (system_libraries).
pkg_check_modules(SVG_SODIUM REQUIRED libsodium)
pkg_check_modules(SVG_FONTCONFIG REQUIRED fontconfig)
quoril_area(io_svg io/svg UNITY DEPS common files io_native document text vector vector_geometry canvas_cpu canvas_effects
            LIBS PkgConfig::SVG_PUGIXML fmt::fmt
            TEST_LIBS PNG::PNG)
target_include_directories(quoril_io_svg SYSTEM PUBLIC ${SVG_FONTCONFIG_INCLUDE_DIRS} ${SVG_SODIUM_INCLUDE_DIRS})
