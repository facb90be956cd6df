quoril_area(platform platform DEPS common platform_gpu)
