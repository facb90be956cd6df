# The selection's own windows: the floating action bar under the current edit (selection,
# transform, mesh warp) and the Modify Selection dialog. Models are pure; the views draw them.
quoril_area(ui_selection ui/selection UNITY DEPS common ui_commands ui_gui ui_dialogs ui_layers)
