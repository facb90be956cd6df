# Pure geometry kernels over the vector model: cubic runs with their corner treatment, the
# 64-bit curve path with flattening, winding and nearest points, bounds, simplification,
# curve fitting, split and splice, polygon booleans (Clipper on integer-scaled coordinates),
# polygon hit tests and numeric transforms. Nothing here touches a document.
# Not batched: its files keep small point helpers of the same names in their own namespaces.
pkg_check_modules(QUORIL_POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
# cairo fills a mesh object's path into the coverage mask its gradient is clipped to.
# Its headers only: cairo is loaded when first drawn with (system_libraries).
pkg_check_modules(QUORIL_GEOMETRY_CAIRO REQUIRED cairo)
quoril_area(vector_geometry vector/geometry DEPS common vector system_libraries
  LIBS PkgConfig::QUORIL_POLYCLIPPING)
target_include_directories(quoril_vector_geometry SYSTEM PUBLIC ${QUORIL_GEOMETRY_CAIRO_INCLUDE_DIRS})
