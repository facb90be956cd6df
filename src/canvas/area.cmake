find_package(TBB REQUIRED)
# The GL-free tile library: tiles, packed blobs and the tile store's shared state. Documents
# (and their tests) link only this; the GPU side of the store lives in `canvas`.
quoril_area(tiles canvas/tiles UNITY TEST_UNITY DEPS common LIBS TBB::tbb fmt::fmt)

# The GL-free compositor core: blend formulas, the render list and its uniform blocks, the
# onion-skin frame choice and the CPU reference compositor. Exporters link only this, and
# the GPU compositor builds its shaders from the same formula file.
pkg_check_modules(QUORIL_CAIRO REQUIRED IMPORTED_TARGET cairo)
quoril_area(canvas_cpu canvas/cpu UNITY DEPS common document tiles animation edit vector LIBS PkgConfig::QUORIL_CAIRO)
set(_quoril_blend_src ${CMAKE_SOURCE_DIR}/src/canvas/cpu/blend_formulas.glsl)
set(_quoril_blend_gen ${CMAKE_BINARY_DIR}/generated/canvas/cpu/blend_formulas_glsl.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_quoril_blend_src})
file(READ ${_quoril_blend_src} _quoril_blend_text)
file(CONFIGURE OUTPUT ${_quoril_blend_gen}
     CONTENT "R\"quoril_glsl(@_quoril_blend_text@)quoril_glsl\"\n" @ONLY)

quoril_area(canvas canvas UNITY TEST_UNITY DEPS common document tiles canvas_cpu platform_gpu TEST_LIBS quoril_brush)
target_include_directories(quoril_canvas PRIVATE ${CMAKE_BINARY_DIR}/generated)

# Layer effects on the CPU: the effect stack's checks and slots, the renderer and its kernels,
# the pattern fill and the generated effect layers (gradients fill through color/paint), and the
# effect stack's stored form, which the native file loads and saves through. GL-free; it sits
# above the filters (its blur is theirs), so `color` is linked by name here.
quoril_area(canvas_effects canvas/effects UNITY TEST_UNITY DEPS common document tiles edit records color color_paint
            LIBS TBB::tbb fmt::fmt TEST_LIBS quoril_io_native)
