target_link_libraries(${stem} PRIVATE quoril_io_svg)
set(fuzz_smoke_runs 3000)
