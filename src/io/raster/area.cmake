# Raster images in and out: the import decoders with their limits and the embedded-profile
# scan, GIF frames and image sequences, the export encoders with read-back verification, and
# the image document (a new document made from an image). Every codec is a maintained
# library; colour conversion goes through the colour-management area.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(nlohmann_json REQUIRED)
# libheif and libavif, and libjpeg, libtiff, giflib and libwebp, are loaded on first use
# (system_libraries): their headers only here.
pkg_check_modules(RASTER_CODECS REQUIRED libwebp libwebpdemux)
# Base64 for the PNG images an SVG export embeds (libsodium and libstb are loaded on first
# use too: their headers only here).
pkg_check_modules(RASTER_SODIUM REQUIRED libsodium)
# The PNG encoder deflates with libdeflate.
pkg_check_modules(RASTER_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
quoril_area(io_raster io/raster UNITY
            DEPS common files system_libraries settings color_icc color document tiles canvas_cpu io_native io_ora io_psd io_pdf io_svg
            LIBS PNG::PNG PkgConfig::RASTER_DEFLATE nlohmann_json::nlohmann_json fmt::fmt)
target_include_directories(quoril_io_raster SYSTEM PUBLIC ${JPEG_INCLUDE_DIRS} ${TIFF_INCLUDE_DIRS} ${GIF_INCLUDE_DIRS}
                           ${RASTER_CODECS_INCLUDE_DIRS} ${RASTER_SODIUM_INCLUDE_DIRS})
# The raster tests embed the colour tests' profiles (made with Little CMS) in their images, and
# count their allocations with the records tests' probe.
if(TARGET quoril_io_raster_tests)
  target_sources(quoril_io_raster_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp
                 ${CMAKE_SOURCE_DIR}/tests/records/allocation_probe.cpp)
endif()
# The export pixel steps index raw buffers by the sizes they are given. Their tests also run
# as a small AddressSanitizer program in every build (the unit has no dependencies beyond
# fmt and the shared resize kernels, built in with it), so an overrun fails the ordinary
# test run, not only a sanitizer build of the tree.
if(NOT QUORIL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_executable(quoril_export_pixels_asan_tests
                 ${CMAKE_SOURCE_DIR}/src/io/raster/export_pixels.cpp
                 ${CMAKE_SOURCE_DIR}/src/common/pixel_resize.cpp
                 ${CMAKE_SOURCE_DIR}/src/common/assert.cpp
                 ${CMAKE_SOURCE_DIR}/src/common/process_values.cpp
                 ${CMAKE_SOURCE_DIR}/tests/io_raster/export_pixels_test.cpp)
  target_include_directories(quoril_export_pixels_asan_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(quoril_export_pixels_asan_tests PRIVATE
                         -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quoril_export_pixels_asan_tests PRIVATE -fsanitize=address,undefined)
  target_link_libraries(quoril_export_pixels_asan_tests PRIVATE fmt::fmt TBB::tbb Threads::Threads GTest::gtest GTest::gtest_main)
  gtest_discover_tests(quoril_export_pixels_asan_tests
                       DISCOVERY_MODE PRE_TEST
                       TEST_PREFIX "asan."
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0" TIMEOUT 600)
endif()
