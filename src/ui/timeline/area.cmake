# The timeline panel of Animation mode: the transport bar, the ruler and one row of cels per
# layer, posting every gesture as an action; the Export Animation dialog over the settings'
# export options; and the Timelapse dock tab. The geometry rules live in timeline_grid (no
# toolkit); the view draws from them. Beside them, the command button that rows of commands
# draw, and small row bodies other panels draw (artboard actions, export format, point rows,
# live effect order, the way back from the home screen).
quoril_area(ui_timeline ui/timeline DEPS common animation records settings vector ui_commands ui_gui ui_dialogs ui_vector)
