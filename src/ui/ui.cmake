# The main window frame: layout, dock panels, panel menus, workspaces, tool strip layout,
# placeholder and overlays drawn around the canvas.
quoril_area(ui ui DEPS common settings tools ui_gui ui_dock)
