target_link_libraries(${stem} PRIVATE quoril_animation_timelapse)
