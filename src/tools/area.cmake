# Canvas tools: the tool registry's names, the dispatch table, the view placement, the main
# thread's side of raster painting, and the pure work of the raster tools beyond the brush:
# fill regions and patches (fill/), transform and mesh passes (transform/), shape fitting
# (shapes/) and the Colorize hint model (colorize/).
quoril_area(tools tools SUBDIRS colorize fill shapes transform DEPS common brush canvas_cpu color_paint document edit tiles vector)
