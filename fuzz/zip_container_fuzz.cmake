# Hand-made archives (deflated entries among them) come from the io_native tests' helpers.
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
