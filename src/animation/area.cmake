# The animation model: the timeline with its cels, key tracks, onion markers and audio.
# The model's data and the rules it keeps; the frame commands grow it.
quoril_area(animation animation DEPS common document)

# The document load tail and save model (io/native doc_restore*, save_model*) convert the
# saved undo history through edit/saved, which itself sits on the record codecs (the two
# static libraries need each other, which the linker resolves by repeating them), and fill
# the timeline through its rules here, and repair adjustments through the colour area. This line
# belongs in io/native/area.cmake; it stands here until that file's owner moves it.
target_link_libraries(quoril_io_native PUBLIC quoril_edit_saved quoril_animation quoril_color)
