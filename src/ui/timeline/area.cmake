# The timeline panel of Animation mode: the transport bar, the ruler and one row of cels per
# layer, posting every gesture as an action; the Export Animation dialog over the settings'
# export options; and the Timelapse dock tab. The geometry rules live in timeline_grid (no
# toolkit); the view draws from them. The command button and the small rows other panels
# draw are an area of their own below (rows/), so the panels under this one can draw them.
quoril_area(ui_timeline ui/timeline DEPS common animation settings ui_commands ui_gui ui_dialogs ui_timeline_rows)
