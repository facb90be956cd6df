quoril_area(canvas canvas DEPS common document platform_gpu)
