# The in-window menu bar, context menus and view menus: builders over a menu sink (drawn into
# the toolkit, or recorded by tests), fed by a plain per-frame input record.
quoril_area(ui_menus ui/menus UNITY TEST_UNITY DEPS common records ui_commands ui_gui)
