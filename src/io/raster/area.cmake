# Raster images in and out: the import decoders with their limits and the embedded-profile
# scan, GIF frames and image sequences, the export encoders with read-back verification, and
# the image document (a new document made from an image). Every codec is a maintained
# library; colour conversion goes through the colour-management area.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(RASTER_CODECS REQUIRED IMPORTED_TARGET libwebp libwebpdemux libheif libavif)
# Base64 for the PNG images an SVG export embeds.
pkg_check_modules(RASTER_SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_library(QUORIL_STB_LIBRARY stb REQUIRED)
quoril_area(io_raster io/raster UNITY
            DEPS common files settings color_icc color document tiles canvas_cpu io_native io_ora io_psd io_pdf
            LIBS PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF PkgConfig::RASTER_CODECS PkgConfig::RASTER_SODIUM
                 ${QUORIL_STB_LIBRARY} nlohmann_json::nlohmann_json fmt::fmt)
# The raster tests embed the colour tests' profiles (made with Little CMS) in their images.
if(TARGET quoril_io_raster_tests)
  target_sources(quoril_io_raster_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp)
endif()
