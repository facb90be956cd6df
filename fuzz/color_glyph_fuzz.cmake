# Seeds are the colour glyph tables the text tests write, one for each index format.
target_link_libraries(${stem} PRIVATE quoril_text)
target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
