# The animation model: the timeline with its cels, key tracks, onion markers and audio.
# The model's data and the rules it keeps; the frame commands grow it.
quoril_area(animation animation UNITY DEPS common document)
