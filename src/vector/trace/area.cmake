# The raster tracer: a layer's pixels resampled to a working resolution, split into a
# scalar field, outlined by marching squares and fitted into closed sub-paths. Pure
# functions; the heavy per-pixel and per-contour passes run on the TBB pool with one result
# per element, so the output does not depend on the thread count.
find_package(TBB REQUIRED)
quoril_area(vector_trace vector/trace UNITY DEPS common vector vector_geometry LIBS TBB::tbb)
