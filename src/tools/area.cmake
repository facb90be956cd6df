# Canvas tools: the tool registry's names, the dispatch table, the view placement, the main
# thread's side of raster painting, and the pure work of the raster tools beyond the brush:
# the Crop tool's box (crop/), the active layer's histogram (histogram/), fill regions and
# patches (fill/), Liquefy strokes and dabs (liquefy/), transform and mesh passes (transform/), shape fitting (shapes/), the Colorize hint model (colorize/), the retouching
# dabs of Smudge, Blur, Clone and Heal (retouch/), picking from the canvas under other tools (pick/),
# stroke snapping (paint/), the drawing-aid tools on the canvas (aids/) and the recorded lines of
# editable stroke layers: selection, restyles and repainting a stretch from its lines (strokes/).
quoril_area(tools tools UNITY TEST_UNITY SUBDIRS aids colorize crop fill histogram liquefy paint pick retouch shapes strokes transform DEPS common brush canvas_cpu color_paint document edit tiles vector vector_strokes)
