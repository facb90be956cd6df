# The vector tools' pure work on the canvas: the objects a shape drag or a Pen path makes, the
# Pen's anchor-by-anchor session, picking and moving objects and anchors, marquees, drag
# snapping with its smart guides, and the flattened outlines the tool overlays draw.
quoril_area(tools_vector tools/vector UNITY TEST_UNITY DEPS common vector vector_geometry tools)
