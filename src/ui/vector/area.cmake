# The vector panels' bodies: Properties with its transform, quick action and align sections,
# Stroke, Align and distribute, Symbols and the Objects list, drawn from one per-frame summary of the
# object selection and posting actions only; their enable and mixed-state rules are pure.
quoril_area(ui_vector ui/vector DEPS common vector ui_commands ui_gui ui_tools ui_color_panels)
