find_package(TBB REQUIRED)
# Layer effects on the CPU: the effect stack's checks and slots, the renderer and its kernels,
# the pattern fill and the generated effect layers (gradients fill through color/paint), and the
# effect stack's stored form, which the native file loads and saves through. GL-free; it sits
# above the filters (its blur is theirs).
quoril_area(canvas_effects effects UNITY TEST_UNITY DEPS common document tiles edit records color color_paint
            LIBS TBB::tbb fmt::fmt TEST_LIBS quoril_io_native)
