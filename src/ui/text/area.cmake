# The text panel's typography rows (font, style, size, spacing, wrap, band, alignment and
# colour); their widths and toggles are pure.
quoril_area(ui_text ui/text DEPS common ui_commands ui_gui ui_color_panels)
