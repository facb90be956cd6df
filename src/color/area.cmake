# Adjustments and filters: the adjustment model and its repairs (top level), the lookup
# tables, lattices, Color Lookup cubes, rasterising and the compositors' adjustment input
# (adjustments/), the filter drivers (filters/), and the filter dispatch and live preview
# (commands/). The tests also draw adjustment layers on the GPU and through a saved file.
find_package(TBB REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/paint/area.cmake)
quoril_area(color color UNITY TEST_UNITY SUBDIRS adjustments filters commands panels
            DEPS common files document records tiles canvas_cpu color_paint
            LIBS TBB::tbb fmt::fmt
            TEST_LIBS quoril_canvas quoril_io_native)
