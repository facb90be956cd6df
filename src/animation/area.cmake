# The animation model: the timeline with its cels, key tracks, onion markers and audio.
# The model's data, the rules it keeps, the frame operations and the live-frame rule
# between the layers and the cels. Its tests replay frame commands through the undo history.
quoril_area(animation animation UNITY DEPS common document TEST_LIBS quoril_edit quoril_color quoril_canvas)
