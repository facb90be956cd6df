# The vector panels' bodies: Properties with its transform, quick action and align sections,
# Stroke, Align and distribute, Symbols, Tools, Advanced Authoring and the Objects list, drawn
# from one per-frame summary of the object selection and posting actions only; their enable
# and mixed-state rules are pure.
quoril_area(ui_vector ui/vector DEPS common vector vector_geometry ui_commands ui_gui ui_tools ui_color_panels ui_timeline_rows)
