pkg_check_modules(QUORIL_TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
quoril_area(settings settings UNITY TEST_UNITY DEPS common files LIBS PkgConfig::QUORIL_TOMLPP)
