# The command button that rows of commands draw, and the small row bodies other panels draw
# every frame: the active artboard's actions, an export set's format, the point rows and live
# effect rows of the advanced-object panel. Below the panels that draw them.
quoril_area(ui_timeline_rows ui/timeline/rows DEPS common records vector ui_commands ui_gui)
