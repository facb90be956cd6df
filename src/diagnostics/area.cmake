quoril_area(diagnostics diagnostics DEPS common settings files)
