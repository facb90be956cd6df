# The application: the App state that every room acts on (top level: app, the live and open
# documents, the program's entry and the preferences capture), in rooms, one concern each:
#   frame:     the shell, the frame and its bodies, pacing, the screen pass, window events,
#              GPU start, the GUI host and theme, playback timing, shutdown, graphics-stopped
#   documents: new, open, save, tabs, file panels, exports, layered and animation open,
#              recovery, session start and scan, resume, home thumbnails, placed images
#   canvas:    pointer, scroll, touch, the canvas view's input, brush cursors, the eyedropper's
#              source and the view aids drawn over the canvas
#   tools:     the tool hosts (raster tools, retouch, liquefy, transform, crop, colorize, smart
#              shapes, panel tool, drawing aids, layer move, mask paint, vector tools) and their
#              pending edits
#   selection: the selection host, its overlay, mask edit, action bar and magic wand
#   effects:   layer effects, adjustment layers, filters, clone and colour layers
#   panels:    the hosts behind the brush, colour, layers and timeline panels and the workspaces
#   reference: the reference window and its documents
#   dialogs:   the dialogs host, its document and layer dialogs, watermark, proofing and updates
#   commands:  the command table wiring, the native menu model and the brush-size keys
#   animation: File > Export Animation's job, its frame pump and worker, its dialog, the audio player
#              and timelapse recording with its export
#   book:      the open Book: its action handler, page switching, the Book screen, export, recovery
#   cli:       the command line: --help, --version, and --export, which runs the window's open and
#              export commands on an App without a window
# The App's state is held in parts in the rooms' order (app.h); a host takes its room's part,
# and a lower room asks a higher one through its part's asks, filled in when the App is made.
# The rooms still share one library while some includes run up the order. The tests mirror the
# rooms in one program.
set(QUORIL_APP_ROOMS frame documents canvas tools selection effects panels reference dialogs commands book animation cli)
# The window tests start the built program, each on an X server of its own: a few at a time
# (a `window` slot each), beside every other test.
quoril_area(app app UNITY TEST_UNITY SUBDIRS ${QUORIL_APP_ROOMS} TEST_SUBDIRS ${QUORIL_APP_ROOMS} DEPS common files diagnostics settings document text document_commands edit color io_native io_raster canvas brush platform platform_gpu ui ui_commands ui_layers ui_menus ui_palette ui_color_panels ui_tools canvas_effects ui_effects ui_brushes ui_dialogs ui_selection ui_timeline animation_export animation_audio animation_timelapse update vector_trace vector_commands book ui_book ui_text ui_vector ui_appearance tools_vector
            WINDOW_TESTS)
if(TARGET quoril_app_tests)
  # The program tests start the built program itself.
  add_dependencies(quoril_app_tests quoril)
  # Damage reports tell a test when the program's window was drawn.
  pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
  # The screen samplers read the screen through shared memory (the X shared-memory extension).
  pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
  # The pointer tests read the shown cursor back from the server (XFixes).
  pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
  target_link_libraries(quoril_app_tests PRIVATE PkgConfig::XINPUT PkgConfig::XDAMAGE PkgConfig::XEXT PkgConfig::XFIXES)
  # The window tests' settling counts those reports; the file reaches Xlib, so it compiles alone.
  target_sources(quoril_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/frame_reports.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/frame_reports.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()

# The program, its desktop entry (the file manager opens documents with it) and the document
# type, for `cmake --install`.
include(GNUInstallDirs)
# The program's target is made after the areas: its rule is deferred to the end.
cmake_language(DEFER CALL install TARGETS quoril quoril-main RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quoril.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/linux/quoril-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME quoril.xml)
# The manual Help and F1 open: installed beside the program's data, and kept beside the program
# in the build folder too (configure_file copies it again when it changes), so a program run
# from the build folder finds it the same way.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quoril/manual)
file(GLOB _quoril_manual_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/manual/*)
foreach(page IN LISTS _quoril_manual_pages)
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${CMAKE_BINARY_DIR}/share/quoril/manual/${name} COPYONLY)
endforeach()
# The proofing tests load CMYK press profiles the colour tests make with Little CMS.
if(TARGET quoril_app_tests)
  target_sources(quoril_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/color_icc/icc_test_profiles.cpp)
endif()
