target_link_libraries(${stem} PRIVATE quoril_io_psd)
# Each input may make several canvas-size planes: fewer smoke inputs.
set(fuzz_smoke_runs 5000)
