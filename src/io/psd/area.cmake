# Photoshop documents: the PSD writer the raster export uses; the PSD importer grows here.
# The descriptor and big-endian forms it shares with the brush packs are in io/descriptor.
quoril_area(io_psd io/psd DEPS common io_descriptor LIBS fmt::fmt)
