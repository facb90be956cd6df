# Seeds are made by the codec libraries through the raster tests' fixtures.
target_link_libraries(${stem} PRIVATE quoril_fuzz_raster_seeds)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_io_raster)
# A quarter of the inputs carry a CMYK press profile whose colour transform is built for each
# one (several milliseconds of a core): fewer inputs keep the smoke run short on a small,
# loaded machine.
set(fuzz_smoke_runs 5000)
