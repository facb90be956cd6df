# The timeline panel of Animation mode: the transport bar, the ruler and one row of cels per
# layer, posting every gesture as an action; the Export Animation dialog over the settings'
# export options; and the Timelapse dock tab. The geometry rules live in timeline_grid (no
# toolkit); the view draws from them.
quoril_area(ui_timeline ui/timeline DEPS common animation settings ui_commands ui_gui ui_dialogs)
