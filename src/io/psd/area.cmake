# Photoshop formats read by other areas: the action descriptor (brush packs keep their brush
# settings in one). Plain byte decoding, no images; the PSD importer grows here.
quoril_area(io_psd io/psd UNITY DEPS common LIBS fmt::fmt)
