# OpenRaster: the archive writer (stack.xml, one PNG per layer, the merged image and the
# thumbnail, as stored ZIP entries) and the bounded stack.xml reader the export's read-back
# check uses. Layer PNGs arrive encoded; this area never touches pixels.
quoril_area(io_ora io/ora UNITY DEPS common document io_native LIBS fmt::fmt)
# The peer test exports a document as the program does, through the raster area.
if(TARGET quoril_io_ora_tests)
  target_link_libraries(quoril_io_ora_tests PRIVATE quoril_io_raster)
endif()
