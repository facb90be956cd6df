# Seeds are made by Little CMS through the colour tests' profiles. A press profile that
# loads builds its transforms and soft-proof table, so each input costs more than most.
target_link_libraries(${stem} PRIVATE quoril_fuzz_icc_seeds)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_color_icc)
set(fuzz_smoke_runs 1500)
