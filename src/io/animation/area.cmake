# Animation export: the frame stream from the main thread to an encoder worker, staging beside
# the destination with publication and rollback, and the encoders (GIF with its own palette
# learning, APNG over libpng, H.264 through libavcodec's libx264 or else OpenH264 in an MP4
# written by libavformat, and a numbered PNG folder). OpenH264 and FFmpeg (with the x264 it
# links) are loaded on first use (system_libraries), so the choice is made at run time.
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
quoril_area(animation_export io/animation TEST_LIBS quoril_io_raster quoril_animation_timelapse
            DEPS common files system_libraries io_raster
            LIBS PNG::PNG ZLIB::ZLIB nlohmann_json::nlohmann_json fmt::fmt)
# giflib's header only: it is loaded on first use (system_libraries).
target_include_directories(quoril_animation_export SYSTEM PUBLIC ${GIF_INCLUDE_DIRS})
