quoril_area(io_native io/native DEPS common document edit)
