# Each input writes a scratch file and reads it back into a fresh atlas.
target_link_libraries(${stem} PRIVATE quoril_ui_gui)
set(fuzz_smoke_runs 3000)
