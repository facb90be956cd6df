# The colour and paint panels: the Color panel with its swatch pair, wheel, sliders, history
# and palettes, and the colour and gradient widgets other panels embed. Each view has a pure
# model beside it (geometry, hit tests, actions) that the tests drive without pixels.
quoril_area(ui_color_panels ui/color_panels UNITY TEST_UNITY DEPS common settings color_paint vector ui_commands ui_gui)
