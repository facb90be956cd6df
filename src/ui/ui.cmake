# The main window frame: layout, dock panels, panel menus, workspaces, tool strip layout,
# placeholder and overlays drawn around the canvas.
quoril_area(ui ui DEPS common settings tools ui_commands ui_gui ui_dock)
if(TARGET quoril_ui_tests)
  # The real-window tests start the built program itself.
  add_dependencies(quoril_ui_tests quoril)
endif()
