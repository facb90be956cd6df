pkg_check_modules(QUORIL_TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
quoril_area(settings settings DEPS common io_native LIBS PkgConfig::QUORIL_TOMLPP)
