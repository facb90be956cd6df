# The brush panels: the library rail (folders, tiles and rows, search), the brush editor and
# the Create Brush tab. Each view turns a read-only view of the library into actions; the
# models under them are plain functions tested without a window.
quoril_area(ui_brushes ui/brushes UNITY TEST_UNITY DEPS common brush document settings ui_color_panels ui_commands ui_dialogs ui_dock ui_gui)
