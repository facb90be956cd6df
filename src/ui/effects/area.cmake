# The layer effects editor window: its editing model (plain logic, tested headless) and the
# window with its sections and rows over Dear ImGui.
quoril_area(ui_effects ui/effects UNITY TEST_UNITY DEPS common ui_commands ui_gui ui_color_panels canvas_effects)
