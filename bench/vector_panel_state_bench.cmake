# The toolkit context the tests draw through headless.
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
