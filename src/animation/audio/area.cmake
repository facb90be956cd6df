# Audio for the timeline: the bytes of an audio file (WAV, MP3, AAC, FLAC and the other
# containers FFmpeg is allowed to probe here) decoded into interleaved float samples, with
# the size and length limits checked as the decoding goes; and the playback mixer the output
# device's callback runs, with the rules that tie the track's samples to timeline frames.
# FFmpeg is loaded on first use (system_libraries).
quoril_area(animation_audio animation/audio DEPS common files system_libraries LIBS fmt::fmt)
