find_package(TBB REQUIRED)
# Tests pin the procedural brush images by their SHA-256.
pkg_check_modules(QUORIL_BRUSH_SODIUM REQUIRED IMPORTED_TARGET libsodium)
quoril_area(brush brush UNITY TEST_UNITY SUBDIRS abr library DEPS common records files settings vector io_descriptor LIBS TBB::tbb fmt::fmt
            TEST_LIBS PkgConfig::QUORIL_BRUSH_SODIUM)
