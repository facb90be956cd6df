find_package(SDL2 REQUIRED)
pkg_check_modules(QUORIL_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(QUORIL_EGL REQUIRED IMPORTED_TARGET egl)
quoril_area(platform_gpu platform/gpu DEPS common diagnostics
  LIBS PkgConfig::QUORIL_EPOXY PkgConfig::QUORIL_EGL SDL2::SDL2 fmt::fmt)
