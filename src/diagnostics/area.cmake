quoril_area(diagnostics diagnostics UNITY TEST_UNITY DEPS common settings files)
