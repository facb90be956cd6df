# Hand-made archives (deflated entries among them) come from the io_native tests' helpers.
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Inflating fills a buffer of the entry's declared size (up to the extraction budget) first.
set(fuzz_smoke_runs 2000)
