# The raster benchmark makes its 8192 x 8192 inputs with the raster tests' fixtures.
target_sources(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/io_raster/raster_fixtures.cpp)
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
