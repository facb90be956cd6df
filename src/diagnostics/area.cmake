quoril_area(diagnostics diagnostics UNITY DEPS common settings files)
