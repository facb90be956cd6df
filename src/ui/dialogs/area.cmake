# Dialogs, notices and prompts: the modal host and the hosts over it (written against an
# abstract presenter, so their rules are tested without a window), notices, the status line's
# expiry, the export toast, the prompts and the home screen.
quoril_area(ui_dialogs ui/dialogs DEPS common platform records settings ui_color_panels ui_commands ui_gui)
