# The toolkit context the tests draw through headless.
target_include_directories(bench_vector_panel_state_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
