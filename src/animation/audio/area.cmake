# Audio for the timeline: the bytes of an audio file (WAV, MP3, AAC, FLAC and the other
# containers FFmpeg is allowed to probe here) decoded into interleaved float samples, with
# the size and length limits checked as the decoding goes; and the playback mixer the output
# device's callback runs, with the rules that tie the track's samples to timeline frames.
pkg_check_modules(ANIMATION_AUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
quoril_area(animation_audio animation/audio DEPS common files LIBS PkgConfig::ANIMATION_AUDIO fmt::fmt)
