quoril_area(platform_gpu platform/gpu DEPS common diagnostics)
