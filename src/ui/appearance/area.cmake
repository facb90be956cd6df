# The Appearance panel (the selection's stack of fill and stroke rows, each edited on a working
# copy through the shared paint row header, with the object opacity and blend), the Gradient
# panel and the Artboards and Export Sets panel. The stroke rows share the Stroke panel's dash,
# arrowhead and width profile names and rules.
quoril_area(ui_appearance ui/appearance DEPS common vector color_paint ui_commands ui_gui ui_color_panels ui_vector ui_timeline_rows LIBS fmt::fmt)
