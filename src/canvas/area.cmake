find_package(TBB REQUIRED)
# The GL-free compositor core: blend formulas, the render list and its uniform blocks, the
# onion-skin frame choice and the CPU reference compositor. Exporters link only this, and
# the GPU compositor builds its shaders from the same formula file.
# cairo's headers only: it is loaded when first drawn with (system_libraries).
pkg_check_modules(QUORIL_CAIRO REQUIRED cairo)
# Highway: the blending loops are compiled for each instruction set and picked at run time.
# Its headers only: the choice of instruction set is system_libraries' (libhwy's own start-up
# calibrates a benchmark timer for milliseconds).
pkg_check_modules(QUORIL_HWY REQUIRED libhwy)
quoril_area(canvas_cpu canvas/cpu UNITY DEPS common document tiles animation edit vector vector_geometry system_libraries
            )
target_include_directories(quoril_canvas_cpu SYSTEM PUBLIC ${QUORIL_HWY_INCLUDE_DIRS} ${QUORIL_CAIRO_INCLUDE_DIRS})
# Each blending loop file includes itself once per instruction set, which a batch of sources
# cannot; they are split by family so that they compile side by side.
file(GLOB _quoril_blend_spans ${CMAKE_SOURCE_DIR}/src/canvas/cpu/blend_spans*.cpp)
set_source_files_properties(${_quoril_blend_spans} TARGET_DIRECTORY quoril_canvas_cpu
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set(_quoril_blend_src ${CMAKE_SOURCE_DIR}/src/canvas/cpu/blend_formulas.glsl)
set(_quoril_blend_gen ${CMAKE_BINARY_DIR}/generated/canvas/cpu/blend_formulas_glsl.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_quoril_blend_src})
file(READ ${_quoril_blend_src} _quoril_blend_text)
file(CONFIGURE OUTPUT ${_quoril_blend_gen}
     CONTENT "R\"quoril_glsl(@_quoril_blend_text@)quoril_glsl\"\n" @ONLY)

quoril_area(canvas canvas UNITY TEST_UNITY DEPS common document tiles canvas_cpu platform_gpu TEST_LIBS quoril_brush)
target_include_directories(quoril_canvas PRIVATE ${CMAKE_BINARY_DIR}/generated)
