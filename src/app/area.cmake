# The application: the App state that every room acts on (the ground, directly in app/: the
# App and its parts, the live and open documents, the GPU side, the interface's state), and
# its rooms, one concern each, bottom to top:
#   documents: new, open, save, tabs, canvas preparation, file panels, exports, recovery,
#              session start and scan, home thumbnails, placed images, view aids
#   dialogs:   the dialogs host, its document and layer dialogs, watermark, theme, proofing, updates
#   canvas:    pointer, scroll, touch, the canvas view's input and mapping, brush cursors, the
#              eyedropper's source and the view aids drawn over the canvas
#   effects:   layer effects, adjustment layers, filters, clone and colour layers
#   animation: the timeline's host, playback, File > Export Animation, the audio player and
#              timelapse recording with its export
#   selection: the selection host, its overlay, mask edit, action bar and magic wand
#   book:      the open Book: its action handler, page switching, the Book screen, export, recovery
#   tools:     the tool hosts and their pending edits, and the canvas's pointer input to them
#   panels:    the hosts behind the brush, colour, layers and vector panels and the workspaces
#   reference: the reference board and its documents
#   commands:  the command table wiring, the native menu model and the brush-size keys
#   frame:     the App made and ended, the shell, the frame and its bodies, pacing, the screen
#              pass, window events, GPU start, the GUI host, shutdown, graphics-stopped
#   cli:       the command line (--help, --version, --export on an App without a window) and
#              the program's entry
# The App's state is held in parts in the rooms' order (app.h); a host takes its room's part,
# and a lower room asks a higher one through its part's asks, filled in when the App is made.
# The ground (the App's state and what every room reads, directly in app/) links every area
# the application drives; each room is a library of its own linking the room below it, in the
# order of src/README.md, and the program's entry (cli/program_main) stands on the top one.
# The tests mirror the rooms in one program.
set(QUORIL_APP_ROOMS documents dialogs canvas effects animation selection book tools panels reference commands frame cli)
# The window tests start the built program, each on an X server of its own: a few at a time
# (a `window` slot each), beside every other test. The walk over every surface in every
# language takes minutes: it starts first.
quoril_area(app app UNITY TEST_UNITY TEST_SUBDIRS ${QUORIL_APP_ROOMS} TEST_LIBS quoril_app_cli DEPS common files diagnostics settings document text document_commands edit color io_native io_raster canvas brush platform platform_gpu ui ui_commands ui_layers ui_menus ui_palette ui_color_panels ui_tools canvas_effects ui_effects ui_brushes ui_dialogs ui_selection ui_timeline animation_export animation_audio animation_timelapse update vector_trace vector_commands book ui_book ui_text ui_vector ui_appearance tools_vector
            WINDOW_TESTS FIRST_SUITES ShownKeysWalk TEST_PCH [["app/app_fixture.h"]])
quoril_area(app_documents app/documents UNITY DEPS app)
quoril_area(app_dialogs app/dialogs UNITY DEPS app_documents)
quoril_area(app_canvas app/canvas UNITY DEPS app_dialogs)
quoril_area(app_effects app/effects UNITY DEPS app_canvas)
quoril_area(app_animation app/animation UNITY DEPS app_effects)
quoril_area(app_selection app/selection UNITY DEPS app_animation)
quoril_area(app_book app/book UNITY DEPS app_selection)
quoril_area(app_tools app/tools UNITY DEPS app_book)
quoril_area(app_panels app/panels UNITY DEPS app_tools)
quoril_area(app_reference app/reference UNITY DEPS app_panels)
quoril_area(app_commands app/commands UNITY DEPS app_reference)
quoril_area(app_frame app/frame UNITY DEPS app_commands)
quoril_area(app_cli app/cli UNITY DEPS app_frame)
if(TARGET quoril_app_tests)
  # The program tests start the built program itself.
  quoril_runs_programs(quoril_app_tests quoril)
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
