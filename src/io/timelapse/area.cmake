# Timelapse: the recorder and its segment files (each encoded to H.264 in MP4 on a thread of
# its own), the bounded segment reader, and the export that copies, joins or re-encodes the
# segments into one video through a staged write.
# OpenH264 and FFmpeg are loaded on first use (system_libraries).
quoril_area(animation_timelapse io/timelapse DEPS common files settings system_libraries io_raster animation_export
            LIBS fmt::fmt)
