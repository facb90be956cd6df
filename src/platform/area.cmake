pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET x11 xi)
quoril_area(platform platform DEPS common LIBS PkgConfig::SDL2 PkgConfig::XINPUT)
