find_package(TBB REQUIRED)
# Tests pin the procedural brush images by their SHA-256.
pkg_check_modules(QUORIL_BRUSH_SODIUM REQUIRED IMPORTED_TARGET libsodium)
quoril_area(brush brush DEPS common records files settings vector LIBS TBB::tbb
            TEST_LIBS PkgConfig::QUORIL_BRUSH_SODIUM)
