# The program tests start the built program under X: one at a time with the other such tests.
quoril_area(app app DEPS common files diagnostics settings document document_commands edit color io_native io_raster canvas brush platform platform_gpu ui ui_commands ui_layers ui_menus ui_palette ui_color_panels ui_tools canvas_effects ui_effects ui_brushes ui_dialogs ui_selection
            TEST_PROPERTIES RESOURCE_LOCK real_program)
if(TARGET quoril_app_tests)
  # The program tests start the built program itself.
  add_dependencies(quoril_app_tests quoril)
  target_link_libraries(quoril_app_tests PRIVATE PkgConfig::XINPUT)
endif()

# The program, its desktop entry (the file manager opens documents with it) and the document
# type, for `cmake --install`.
include(GNUInstallDirs)
# The program's target is made after the areas: its rule is deferred to the end.
cmake_language(DEFER CALL install TARGETS quoril RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quoril.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quoril-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME quoril.xml)
# The proofing tests load CMYK press profiles the colour tests make with Little CMS.
if(TARGET quoril_app_tests)
  target_sources(quoril_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp)
endif()
