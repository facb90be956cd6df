# The toolkit context the tests draw through headless.
target_include_directories(bench_edit_main_thread_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
