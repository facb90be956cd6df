quoril_area(settings settings DEPS common io_native)
