# The vector tools' pure work on the canvas: the objects a shape drag, a Pen path or a
# freehand stroke makes, the Pen's anchor-by-anchor session, picking and moving objects and
# anchors, marquees and lassos, drag snapping with its smart guides, the Rotate, Scale and
# Reflect transforms, the Width tool's drag, the Vector Eraser, editing inside an isolated
# group, the canvas rulers' ticks, and the flattened outlines the tool overlays draw.
quoril_area(tools_vector tools/vector UNITY TEST_UNITY DEPS common vector vector_geometry tools)
