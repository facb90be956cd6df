# The layers panel (its list, rows, menus, active-layer strip and action bar) and the status
# bar. The rules live in layer_list_model (no toolkit); the views draw from them.
quoril_area(ui_layers ui/layers TEST_UNITY DEPS common document settings ui_commands ui_gui ui_color_panels ui_menus canvas_effects)
