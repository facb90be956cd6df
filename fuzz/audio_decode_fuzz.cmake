target_link_libraries(${stem} PRIVATE quoril_animation_audio)
# Each input opens a demuxer and a decoder: fewer inputs keep the smoke run short.
set(fuzz_smoke_runs 3000)
