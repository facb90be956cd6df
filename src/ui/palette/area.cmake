# The command palette's view: the modal with its search field and the row list, drawn with
# the GUI layer over the palette model of ui/commands.
quoril_area(ui_palette ui/palette UNITY DEPS ui_commands ui_gui)
