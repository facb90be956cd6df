# The Book screen: the Book bar over the page grid of page cards, and the New Book dialog
# with its templates. Drawing only: every choice leaves as an action for the Book's handler.
quoril_area(ui_book ui/book DEPS common book ui_commands ui_gui ui_dialogs ui_color_panels ui_layers ui_tools)
