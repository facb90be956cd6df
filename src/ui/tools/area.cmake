# Tool strip and tool options: the tool buttons' glyphs and texts, the tool settings with
# their bounds, the strip's group and press rules, the option rows each tool shows at each
# fold level (all without a window), the strip's layout record, and the ImGui views of the
# strip and the options bar.
quoril_area(ui_tools ui/tools TEST_UNITY DEPS common settings tools ui_commands ui_gui ui_dock ui_color_panels)
