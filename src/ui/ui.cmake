# The main window frame: layout, dock panels, panel menus, workspaces, placeholder and
# overlays drawn around the canvas.
# Its real-window tests start the program under X: one at a time with the other such tests,
# since parallel starts on a loaded machine have stalled the shared display.
quoril_area(ui ui UNITY DEPS common settings tools ui_commands ui_gui ui_dock ui_palette ui_menus ui_tools
            TEST_PROPERTIES RESOURCE_LOCK real_program)
if(TARGET quoril_ui_tests)
  # The real-window tests start the built program itself.
  add_dependencies(quoril_ui_tests quoril)
endif()
