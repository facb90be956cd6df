# Photoshop's shared byte forms: the action descriptor (the typed key/value tree brush packs
# and PSD files keep settings in) and big-endian writing. Plain byte decoding with no images,
# below both the brush packs (ABR) and the PSD files, so neither reaches into the other.
quoril_area(io_descriptor descriptor UNITY DEPS common LIBS fmt::fmt)
