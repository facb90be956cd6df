# The raster tracer: a layer's pixels resampled to a working resolution, split into a
# scalar field, outlined by marching squares and fitted into closed sub-paths; and the pure
# parts of a Vectorize Layer session (settings, crop, preview picture through cairo, the
# objects a trace becomes). The heavy per-pixel and per-contour passes run on the TBB pool
# with one result per element, so the output does not depend on the thread count.
# Not batched: its files keep small point helpers of the same names in their own namespaces.
find_package(TBB REQUIRED)
# Its headers only: cairo is loaded when first drawn with (system_libraries).
pkg_check_modules(QUORIL_TRACE_CAIRO REQUIRED cairo)
quoril_area(vector_trace vector/trace DEPS common vector vector_geometry system_libraries
  LIBS TBB::tbb fmt::fmt)
target_include_directories(quoril_vector_trace SYSTEM PUBLIC ${QUORIL_TRACE_CAIRO_INCLUDE_DIRS})
