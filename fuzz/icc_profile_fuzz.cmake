# Seeds are made by Little CMS through the colour tests' profiles. A press profile that
# loads builds its transforms and soft-proof table, so each input costs more than most.
target_sources(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_color_icc)
set(fuzz_smoke_runs 1500)
