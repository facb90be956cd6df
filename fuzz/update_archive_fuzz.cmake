# The seeds are written by the updater tests' archive writer.
target_sources(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests/update/tar_writer.cpp)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(${stem} PRIVATE quoril_update)
