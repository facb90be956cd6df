# SVG: the vector writer (groups, paths, paints, strokes and markers into SVG text with the
# shared number and blend helpers) and the bounded reader (an SVG file into a scene of
# layer groups, vector items and images, then into editable vector trees).
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(SVG_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(SVG_SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_library(QUORIL_SVG_STB_LIBRARY stb REQUIRED)
quoril_area(io_svg io/svg UNITY DEPS common files document vector
            LIBS PkgConfig::SVG_PUGIXML PkgConfig::SVG_SODIUM ${QUORIL_SVG_STB_LIBRARY} fmt::fmt
            TEST_LIBS quoril_canvas_cpu PNG::PNG)
