# Seeds are made by the codec libraries through the raster tests' fixtures.
target_link_libraries(${stem} PRIVATE quoril_fuzz_raster_seeds)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_io_raster)
