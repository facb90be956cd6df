target_link_libraries(${stem} PRIVATE quoril_tiles)
# Each input decodes a whole 256 x 256 tile, twice when it is well formed.
set(fuzz_smoke_runs 3000)
