# Timelapse: the recorder and its segment files (each encoded to H.264 in MP4 on a thread of
# its own), the bounded segment reader, and the export that copies, joins or re-encodes the
# segments into one video through a staged write.
pkg_check_modules(ANIMATION_TIMELAPSE REQUIRED IMPORTED_TARGET openh264 libavformat libavcodec libavutil)
quoril_area(animation_timelapse io/timelapse DEPS common files settings io_raster animation_export
            LIBS PkgConfig::ANIMATION_TIMELAPSE fmt::fmt)
