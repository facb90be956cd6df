# Adjustments and filters: the adjustment model and its repairs (top level), the lookup
# tables, lattices, Color Lookup cubes and rasterising (adjustments/), and the filters.
find_package(TBB REQUIRED)
quoril_area(color color SUBDIRS adjustments filters commands DEPS common document records tiles canvas_cpu
            LIBS TBB::tbb fmt::fmt)
