quoril_area(app app DEPS common diagnostics settings document edit io_native canvas brush platform platform_gpu)
