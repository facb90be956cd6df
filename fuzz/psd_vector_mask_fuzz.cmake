target_link_libraries(${stem} PRIVATE quoril_io_psd)
