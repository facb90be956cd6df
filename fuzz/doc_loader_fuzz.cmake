# The seeds are the io_native tests' sample document in every stream layout. Restoring a
# document reaches the animation area's track repairs.
target_sources(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests/io_native/stream_fixtures.cpp)
# Test code at the tests' level: it only builds the seeds, and at -O2 it compiled half again as long.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/io_native/stream_fixtures.cpp PROPERTIES COMPILE_OPTIONS -Og)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_animation GTest::gtest)
# A container input is extracted and rebuilt before the record is read.
set(fuzz_smoke_runs 2000)
