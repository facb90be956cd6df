# The GIF bench writes its animation with the raster tests' fixtures.
target_sources(bench_gif_cels_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/io_raster/raster_fixtures.cpp)
target_include_directories(bench_gif_cels_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
