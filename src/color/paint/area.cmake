# Colour models, the gradient model and its fill kernels, swatch palettes and GIMP palette
# import: plain data and pure functions, below the canvas so that the layer effects can fill
# gradients with the same kernels.
quoril_area(color_paint color/paint UNITY TEST_UNITY DEPS common files records settings LIBS TBB::tbb fmt::fmt)
