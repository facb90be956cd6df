# Canvas tools: the tool registry's names, the dispatch table, the view placement and the
# main thread's side of raster painting (the stamp worker's requests, waits and commits).
quoril_area(tools tools DEPS common brush canvas_cpu document edit tiles vector)
