# OpenRaster: the archive writer (stack.xml, one PNG per layer, the merged image and the
# thumbnail, as stored ZIP entries) and the bounded stack.xml reader the export's read-back
# check uses. Layer PNGs arrive encoded; this area never touches pixels.
quoril_area(io_ora io/ora UNITY DEPS common document io_native LIBS fmt::fmt)
