# Photoshop documents: the PSD writer the raster export uses and the PSD reader the open
# command uses (channel data, layer records, the layer section and its assembly).
# The descriptor and big-endian forms it shares with the brush packs are in descriptor/.
find_package(ZLIB REQUIRED)
find_package(TBB REQUIRED)
quoril_area(io_psd io/psd UNITY DEPS common records io_descriptor canvas_effects text LIBS fmt::fmt ZLIB::ZLIB TBB::tbb)
# The peer test opens a document and exports it as the program does, from the raster area; the
# group tests count allocations with the records tests' probe.
if(TARGET quoril_io_psd_tests)
  target_link_libraries(quoril_io_psd_tests PRIVATE quoril_io_raster)
  target_sources(quoril_io_psd_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/diagnostics/temp_folder.h
                                            ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp
                                            ${CMAKE_SOURCE_DIR}/tests/records/allocation_probe.cpp)
endif()
