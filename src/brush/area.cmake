quoril_area(brush brush DEPS common io_native settings)
